// cluster_presence: the world's user list across the servers of a cluster. Which servers are
// alive (their heartbeats), their users in this server's user table (as USER_REMOTE slots),
// and this server's own joins and leaves told to the others. Server thread only: the NATS
// link (cluster.h) hands every received message over on the server's thread.
//
// Every server numbers its joins and leaves (the change number). A receiver applies a change
// only when it is the next one; an old one is a duplicate and is dropped, and a gap (a message
// lost while NATS reconnected) makes it ask that server for its whole list, which then replaces
// what it knew of that server (users who stayed keep their slots, so clients see no flicker).
// A server that is silent for CLUSTER_SILENT_MS loses its users here (UserLeft to every peer);
// its next heartbeat brings its list back. The same runs on both sides of a cut: a server cut
// off from NATS soon holds only its own users, and both sides merge again when it returns.
//
// Time is milliseconds of the server clock; the link is a table of functions, so the logic
// runs in unit tests without NATS.
#ifndef PARVELA_CLUSTER_PRESENCE_H
#define PARVELA_CLUSTER_PRESENCE_H

#include "server/cluster_wire.h"
#include "server/user_table.h"

#include <stdint.h>

#define CLUSTER_HEARTBEAT_MS 500
#define CLUSTER_SILENT_MS    3000 // no heartbeat for this long: the server is gone
#define CLUSTER_ASK_AGAIN_MS 1000 // a list asked for that has not come by then is asked again

struct PresenceLink {
    void (*to_world)(const ClusterMessage *m);
    void (*to_node)(uint8_t node, const ClusterMessage *m);
};

struct ClusterNode {
    int live;          // heard within CLUSTER_SILENT_MS; its users are in the table
    uint64_t instance; // 0: never heard
    uint64_t change;   // its last change applied here
    int need_list;     // its changes cannot be followed: its whole list must come first
    int64_t heard_ms;
    int64_t asked_ms; // 0: no list asked for
    int listing;      // its list is arriving (list users seen, no list end yet)
    uint32_t last_id; // the highest id seen from this node, of any instance
    uint64_t token;   // the request whose list from it is taken; 0: none (kept at restarts)
};

struct ClusterPresence {
    PresenceLink link;
    UserTable *users;
    uint8_t node;
    uint64_t instance;
    uint64_t change; // own changes published
    ClusterNode nodes[CLUSTER_NODES];
    uint32_t *published;    // per slot: the own user the others were told of (0: none)
    uint8_t *mark;          // per slot: the node whose arriving list named it
    uint64_t change_cursor; // next entry of the table's change ring to publish
    int32_t scan_cursor;    // -1, or the next slot of a full comparison
    int64_t next_heartbeat_ms;
    int duplicate;       // another live server has this node id
    uint32_t seen_self;  // the highest own id that the others' lists reported
    uint64_t last_token; // the last request's token (tokens only grow)
};

// Sizes the per-slot arrays for the table. 0, or -1 (no memory).
int presence_create(ClusterPresence *p, const PresenceLink *link, UserTable *users, uint8_t node,
                    uint64_t instance);
void presence_destroy(ClusterPresence *p);

// Hello to every server (at the start and after every reconnect to NATS): each answers with
// its list, and a live server with the same node id shows itself.
void presence_hello(ClusterPresence *p, int64_t now_ms);
// One presence message from another server (or the own node id's, when it is a duplicate),
// whose node the link has checked (NATS lets a server publish only as itself). A server is
// known by its hello or heartbeat: a new instance shows itself so, or by the list it sends in
// answer to a request of this server; a list that answers no request is dropped.
void presence_receive(ClusterPresence *p, const ClusterMessage *m, int64_t now_ms);
// Whether the node is live here with this instance: its texts, flights and announcements are
// taken only then.
int presence_live_pair(const ClusterPresence *p, uint8_t node, uint64_t instance);
// Own joins and leaves since the last call go out; the text and flight messages call it first,
// so that a user is known everywhere before his first text.
void presence_publish_changes(ClusterPresence *p);
// Heartbeat when due, silent servers, lists asked for that did not come.
void presence_tick(ClusterPresence *p, int64_t now_ms);

#endif
