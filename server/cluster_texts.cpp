// cluster_texts: the outbox of unacknowledged texts and the windows of sequences seen.
#include "server/cluster_texts.h"

#include "server/server_log.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// Keeps sent texts in a ring of slots until they are acknowledged, and filters repeated arrivals
// through one window per sending node. texts_send numbers a text and fills its slot; texts_tick
// sends it again until texts_acked frees the slot or the text grows too old. On the receiving side
// texts_arrived acknowledges, then asks first_time whether the sequence is new. Sequences 4096
// apart share a slot, so a lookup also compares the stored sequence.
OutboxText *kept(ClusterTexts *t, uint64_t sequence)
{
    OutboxText *e = &t->outbox[sequence % CLUSTER_OUTBOX];
    return e->used && e->m.sequence == sequence ? e : nullptr;
}

void forget(ClusterTexts *t, OutboxText *e, const char *why)
{
    t->expired++;
    server_log("cluster: a text from user %u to user %u dropped: %s", e->m.from, e->m.to, why);
    e->used = 0;
}

// A window spans floor + 1 to floor + 8192, so no two sequences in it share a bit; 8200 reuses bit
// 8 of word 0 once 8 has been passed.
uint64_t *bit_word(TextWindow *w, uint64_t sequence, uint64_t *mask)
{
    uint64_t at = sequence % CLUSTER_TEXT_WINDOW;
    *mask = 1ULL << (at % 64);
    return &w->bits[at / 64];
}

// Moves the floor up to `floor`: the sequences passed over count as seen (the sender gave
// them up long ago, since it keeps fewer than the window).
void raise_floor(TextWindow *w, uint64_t floor)
{
    // A jump of a whole window or more passes every bit; a shorter one clears just the bits
    // passed, which later sequences will reuse.
    if (floor - w->floor >= CLUSTER_TEXT_WINDOW) {
        memset(w->bits, 0, sizeof w->bits);
    } else {
        for (uint64_t s = w->floor + 1; s <= floor; s++) {
            uint64_t mask;
            *bit_word(w, s, &mask) &= ~mask;
        }
    }
    w->floor = floor;
}

// 1 when the sequence is new to the window (it is then marked), 0 when it was seen.
int first_time(TextWindow *w, uint64_t sequence)
{
    if (sequence <= w->floor) return 0;
    // A sequence beyond the window becomes its top: with floor 10, 8203 raises the floor to 11.
    if (sequence > w->floor + CLUSTER_TEXT_WINDOW) raise_floor(w, sequence - CLUSTER_TEXT_WINDOW);
    uint64_t mask;
    uint64_t *word = bit_word(w, sequence, &mask);
    if (*word & mask) return 0;
    *word |= mask;
    // The floor climbs over the unbroken run above it, clearing each bit for reuse: with floor 4
    // and 6 marked, the arrival of 5 takes it to 6.
    for (;;) {
        word = bit_word(w, w->floor + 1, &mask);
        if (!(*word & mask)) return 1;
        *word &= ~mask;
        w->floor++;
    }
}

} // namespace

int texts_create(ClusterTexts *t, const TextsLink *link, uint8_t node, uint64_t instance)
{
    memset(t, 0, sizeof *t);
    t->link = *link;
    t->node = node;
    t->instance = instance;
    t->oldest = 1;
    t->outbox = static_cast<OutboxText *>(calloc(CLUSTER_OUTBOX, sizeof(OutboxText)));
    t->windows = static_cast<TextWindow *>(calloc(CLUSTER_NODES, sizeof(TextWindow)));
    return t->outbox != nullptr && t->windows != nullptr ? 0 : -1;
}

void texts_destroy(ClusterTexts *t)
{
    free(t->outbox);
    free(t->windows);
    t->outbox = nullptr;
    t->windows = nullptr;
}

void texts_send(ClusterTexts *t, const ClusterMessage *m, uint8_t to_node, int64_t now_ms)
{
    uint64_t sequence = ++t->sequence;
    OutboxText *e = &t->outbox[sequence % CLUSTER_OUTBOX];
    if (e->used) forget(t, e, "too many texts wait for their servers");
    e->used = 1;
    e->to_node = to_node;
    e->first_ms = e->sent_ms = now_ms;
    e->m = *m;
    e->m.kind = CLUSTER_TEXT;
    e->m.node = t->node;
    e->m.instance = t->instance;
    e->m.sequence = sequence;
    t->link.to_node(to_node, &e->m);
}

int texts_arrived(ClusterTexts *t, const ClusterMessage *m)
{
    if (m->sequence == 0) return 0; // never given: not a text of ours
    ClusterMessage ack;
    memset(&ack, 0, sizeof ack);
    ack.kind = CLUSTER_ACK;
    ack.node = t->node;
    ack.instance = t->instance;
    ack.sequence = m->sequence;
    ack.token = m->instance;
    // Sent before the duplicate check, because a repeat may mean that the earlier acknowledgement
    // was lost.
    t->link.to_node(m->node, &ack);
    TextWindow *w = &t->windows[m->node];
    // A restarted sender counts from 1 again, so the old floor would make its new texts look seen.
    if (w->instance != m->instance) {
        memset(w, 0, sizeof *w);
        w->instance = m->instance;
    }
    if (first_time(w, m->sequence)) return 1;
    t->duplicates++;
    return 0;
}

void texts_acked(ClusterTexts *t, const ClusterMessage *ack, uint8_t from)
{
    // The token rules out an acknowledgement meant for another instance that used the same
    // sequence number.
    if (ack->token != t->instance || ack->sequence == 0 || ack->sequence > t->sequence) return;
    OutboxText *e = kept(t, ack->sequence);
    if (e != nullptr && e->to_node == from) e->used = 0;
}

void texts_tick(ClusterTexts *t, int64_t now_ms, int everything)
{
    if (!everything && now_ms < t->next_scan_ms) return;
    // The next scan when the first kept text falls due (a text sent meanwhile falls due later).
    t->next_scan_ms = now_ms + CLUSTER_RESEND_MS;
    // Slots of sequences this old were taken again: at sequence 5000 the scan starts no lower than
    // 905. The first test keeps the unsigned subtraction from wrapping.
    if (t->sequence >= CLUSTER_OUTBOX && t->oldest <= t->sequence - CLUSTER_OUTBOX)
        t->oldest = t->sequence - CLUSTER_OUTBOX + 1;
    int waiting = 0;
    for (uint64_t s = t->oldest; s <= t->sequence; s++) {
        OutboxText *e = kept(t, s);
        if (e != nullptr && now_ms - e->first_ms >= CLUSTER_TEXT_KEEP_MS) {
            forget(t, e, "its server did not acknowledge it");
            e = nullptr;
        }
        if (e == nullptr) {
            // Moves only until the first text still waiting, so the next scan does not skip it.
            if (!waiting) t->oldest = s + 1;
            continue;
        }
        waiting = 1;
        if (everything || now_ms - e->sent_ms >= CLUSTER_RESEND_MS) {
            e->sent_ms = now_ms;
            t->resent++;
            t->link.to_node(e->to_node, &e->m);
        }
        if (e->sent_ms + CLUSTER_RESEND_MS < t->next_scan_ms)
            t->next_scan_ms = e->sent_ms + CLUSTER_RESEND_MS;
    }
}

int texts_pending(const ClusterTexts *t)
{
    int n = 0;
    for (int i = 0; i < CLUSTER_OUTBOX; i++)
        n += t->outbox[i].used;
    return n;
}
