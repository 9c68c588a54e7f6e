// cluster: the link of one parvela-server to NATS, so that several servers share one world
// (--cluster nats://HOST:PORT[,...] --node-id N). The server's one thread owns every piece of
// server state, and it also reads and writes the NATS socket (cluster_events.h): what arrives
// is taken from the subscriptions in the server's tick. libnats keeps its timer and reconnect
// threads; their callbacks only raise flags, and the tick acts on them.
//
// Subjects: "parvela.world" (presence, flights and announcements, for every server) and
// "parvela.node.N" (texts for users of server N, and the lists asked of it). The world's
// messages are handled before the node's in each tick, so a join is handled before the text
// that follows it. NATS may lose messages (they are never repeated): presence repairs itself
// (cluster_presence.h); a lost text stays lost, as a text to a peer that closes.
//
// A server that cannot reach NATS serves its own users alone and keeps trying; on every
// reconnect it says hello again and the world's lists are merged.
#ifndef PARVELA_CLUSTER_H
#define PARVELA_CLUSTER_H

#include "server/server_options.h"

// Installs the cluster hooks for the options' --cluster and --node-id (call before
// server_start; the start hook connects and learns the world before the first login).
void cluster_install(const ServerOptions *options);
// Readable while the NATS socket or libnats's threads want the tick; -1 before the start.
int cluster_wake_fd(void);
// For the metrics, read only: whether the link to NATS is up, and how many other servers of
// the world are live here.
void cluster_status(int *nats_connected, int *live_peers);
// The start waits this long for the other servers' lists and a live server with the same id.
#define CLUSTER_START_WAIT_MS 1000
// Received messages that may wait for the tick per subscription; libnats drops more.
#define CLUSTER_QUEUE 65536
// Messages handled per subscription and tick, so that a flood from NATS cannot starve the
// local peers.
#define CLUSTER_PER_TICK 8192

#endif
