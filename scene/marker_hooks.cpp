// The installed shell hooks; absent members keep the scene usable in tests and tools.
#include "scene/marker_hooks.h"

static MarkerHooks g_hooks;

void marker_hooks_install(const MarkerHooks *hooks)
{
    g_hooks = hooks ? *hooks : MarkerHooks{};
}

int marker_send_request()
{
    return g_hooks.send_request ? g_hooks.send_request() : 0;
}
