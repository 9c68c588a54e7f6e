// cluster_hooks: the table and the calls that skip an empty entry.
#include "server/cluster_hooks.h"

// Passes the server's events on to whichever functions are installed in this table. Being a global
// without initializer it starts all null, and each call checks its own entry, so a table may be
// filled in part.
ClusterHooks cluster_hooks;

int cluster_hook_start(char *error, int error_size)
{
    // Without a hook, 0 counts as success and the server starts.
    return cluster_hooks.start != nullptr ? cluster_hooks.start(error, error_size) : 0;
}

void cluster_hook_tick(int64_t now_ms)
{
    if (cluster_hooks.tick != nullptr) cluster_hooks.tick(now_ms);
}

void cluster_hook_stop(void)
{
    if (cluster_hooks.stop != nullptr) cluster_hooks.stop();
}

void cluster_hook_text(uint32_t from, uint32_t to, const char *text, int length)
{
    if (cluster_hooks.text != nullptr) cluster_hooks.text(from, to, text, length);
}

// The message lives on this stack frame: a hook that needs it later must copy it.
void cluster_hook_flight(uint32_t from, uint32_t to, uint8_t red, uint8_t green, uint8_t blue)
{
    if (cluster_hooks.flight == nullptr) return;
    ThirdPartyMessage m = {from, to, red, green, blue};
    cluster_hooks.flight(&m);
}

int cluster_hook_rest_ms(int wanted_ms, int64_t now_ms)
{
    return cluster_hooks.rest_ms != nullptr ? cluster_hooks.rest_ms(wanted_ms, now_ms) : wanted_ms;
}

void cluster_hook_announce(const SystemTextMessage *m)
{
    if (cluster_hooks.announce != nullptr) cluster_hooks.announce(m);
}
