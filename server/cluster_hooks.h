// cluster_hooks: where the server tells the cluster link (cluster.h) what happened here. Server
// thread only. Every entry is null while the server runs alone (the default), so a server
// without --cluster does exactly what it did before; server_main installs the table.
//
// Joins and leaves need no hook: the cluster reads them from the user table's change ring.
#ifndef PARVELA_CLUSTER_HOOKS_H
#define PARVELA_CLUSTER_HOOKS_H

#include "protocol/messages.h"

#include <stdint.h>

struct ClusterHooks {
    // After the tables exist and before any user joins or logs in: joins the cluster and learns
    // the world's users. 0, or -1 with a message in error (the server does not start).
    int (*start)(char *error, int error_size);
    // From server_tick: what came from the other servers, and what changed here.
    void (*tick)(int64_t now_ms);
    void (*stop)(void);
    // A text to a user of another server: it reaches him there as TextFrom.
    void (*text)(uint32_t from, uint32_t to, const char *text, int length);
    // A flight the users here were shown: the other servers show it to theirs.
    void (*flight)(const ThirdPartyMessage *m);
    // An announcement the users here were shown (its password already checked here).
    void (*announce)(const SystemTextMessage *m);
    // How long the loop may rest, at most wanted_ms: 0 while messages from the other servers
    // wait, never past the next heartbeat (a server that rests longer looks dead to them).
    int (*rest_ms)(int wanted_ms, int64_t now_ms);
};

extern ClusterHooks cluster_hooks;

// The calls the server makes; each does nothing without the hook.
int cluster_hook_start(char *error, int error_size);
void cluster_hook_tick(int64_t now_ms);
void cluster_hook_stop(void);
void cluster_hook_text(uint32_t from, uint32_t to, const char *text, int length);
void cluster_hook_flight(uint32_t from, uint32_t to, uint8_t red, uint8_t green, uint8_t blue);
void cluster_hook_announce(const SystemTextMessage *m);
int cluster_hook_rest_ms(int wanted_ms, int64_t now_ms);

#endif
