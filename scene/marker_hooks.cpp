// The installed shell hooks; absent members keep the scene usable in tests and tools.
#include "scene/marker_hooks.h"

static MarkerHooks g_hooks;

void marker_hooks_install(const MarkerHooks *hooks)
{
    g_hooks = hooks ? *hooks : MarkerHooks{};
}

int marker_application_mode()
{
    return g_hooks.application_mode ? g_hooks.application_mode() : 0;
}

int marker_send_request()
{
    return g_hooks.send_request ? g_hooks.send_request() : 0;
}

void marker_incoming_menu_enable()
{
    if (g_hooks.incoming_menu_enable) g_hooks.incoming_menu_enable();
}

int marker_hide_message_texts()
{
    return g_hooks.hide_message_texts ? g_hooks.hide_message_texts() : 0;
}

void marker_message_landed(const char *nickname, const char *text)
{
    if (g_hooks.message_landed) g_hooks.message_landed(nickname, text);
}
