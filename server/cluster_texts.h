// cluster_texts: texts between the servers of a cluster, delivered at least once and shown
// exactly once. Server thread only; pure apart from the link, so the logic runs in unit
// tests without NATS.
//
// NATS delivers a message at most once: one that a dying NATS node held is gone. So the
// sender numbers its texts (one sequence per instance), keeps each until the addressee's
// server acknowledges it, and sends it again every CLUSTER_RESEND_MS and at once after a
// reconnect to NATS. The receiver acknowledges every text it takes, also one it had already,
// and shows a (node, instance, sequence) only the first time: a window of the last
// CLUSTER_TEXT_WINDOW sequences per node, which holds more than the sender can keep
// unacknowledged. A text that no server acknowledges within CLUSTER_TEXT_KEEP_MS (its
// server is gone, and with it the addressee) is dropped, as a text to a peer that closes.
#ifndef PARVELA_CLUSTER_TEXTS_H
#define PARVELA_CLUSTER_TEXTS_H

#include "server/cluster_wire.h"

#include <stdint.h>

#define CLUSTER_RESEND_MS    250   // a text not acknowledged by then goes out again
#define CLUSTER_TEXT_KEEP_MS 10000 // ... until this long after it was first sent
#define CLUSTER_OUTBOX       4096  // texts kept unacknowledged at most (the oldest then goes)
#define CLUSTER_TEXT_WINDOW  8192  // sequences of a node remembered above its last whole run

struct TextsLink {
    void (*to_node)(uint8_t node, const ClusterMessage *m);
};

struct OutboxText {
    int used;
    uint8_t to_node;
    int64_t first_ms, sent_ms;
    ClusterMessage m;
};

// What arrived from one node's instance: every sequence up to `floor`, and those above it
// whose bits are set.
struct TextWindow {
    uint64_t instance;
    uint64_t floor;
    uint64_t bits[CLUSTER_TEXT_WINDOW / 64];
};

struct ClusterTexts {
    TextsLink link;
    uint8_t node;
    uint64_t instance;
    uint64_t sequence; // the last one given
    uint64_t oldest;   // the oldest sequence that may still be unacknowledged
    int64_t next_scan_ms;
    OutboxText *outbox;  // CLUSTER_OUTBOX, by sequence modulo its size
    TextWindow *windows; // 256, by node
    uint64_t resent, duplicates, expired;
};

// 0, or -1 (no memory).
int texts_create(ClusterTexts *t, const TextsLink *link, uint8_t node, uint64_t instance);
void texts_destroy(ClusterTexts *t);

// Numbers the text (from, to, text of m), keeps it and sends it to the node.
void texts_send(ClusterTexts *t, const ClusterMessage *m, uint8_t to_node, int64_t now_ms);
// A text from another server, its sender already checked: acknowledges it, and says whether
// it is new (1: show it) or one already shown (0).
int texts_arrived(ClusterTexts *t, const ClusterMessage *m);
// An acknowledgement from node `from`: the text is no longer kept.
void texts_acked(ClusterTexts *t, const ClusterMessage *ack, uint8_t from);
// Sends again what is due (all of it with everything), drops what waited too long.
void texts_tick(ClusterTexts *t, int64_t now_ms, int everything);
// Texts kept, not yet acknowledged.
int texts_pending(const ClusterTexts *t);

#endif
