// cluster_wire: packing and unpacking of the bodies.
#include "server/cluster_wire.h"

#include <string.h>

namespace
{

// Turns a ClusterMessage into a body and back. The kind alone decides which fields follow the
// header, and both directions test it in the same order, so a field added to one must be added to
// the other at the same place. Writer and Reader set bad when a step does not fit, and the calls
// after it still run; the flag is never cleared, so one failure anywhere refuses the whole
// message.
struct Writer {
    unsigned char *p;
    int size, used, bad;
};

void put(Writer *w, uint64_t value, int bytes)
{
    // Checked for the whole number first, so a number that does not fit leaves no partial bytes.
    if (w->used + bytes > w->size) {
        w->bad = 1;
        return;
    }
    // Highest byte first: 0x0102 in 2 bytes goes out as 01 02.
    for (int i = bytes - 1; i >= 0; i--)
        w->p[w->used++] = (unsigned char)(value >> (8 * i));
}

void put_string(Writer *w, const char *text, int32_t length, int32_t limit)
{
    // Tests the sign before the cast to size_t, and counts the length byte along with the text.
    if (length < 0 || length > limit || w->used + 1 + length > w->size) {
        w->bad = 1;
        return;
    }
    w->p[w->used++] = (unsigned char)length;
    memcpy(w->p + w->used, text, (size_t)length);
    w->used += length;
}

struct Reader {
    const unsigned char *p;
    int length, at, bad;
};

uint64_t get(Reader *r, int bytes)
{
    if (r->at + bytes > r->length) {
        r->bad = 1;
        // The 0 is only a filler; bad tells it from a real 0.
        return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | r->p[r->at++];
    return value;
}

// out needs limit + 1 bytes, for the terminating zero that is not on the wire. On failure out and
// length stay as they were.
void get_string(Reader *r, char *out, int32_t *length, int32_t limit)
{
    int32_t n = (int32_t)get(r, 1);
    if (r->bad || n > limit || r->at + n > r->length) {
        r->bad = 1;
        return;
    }
    memcpy(out, r->p + r->at, (size_t)n);
    out[n] = '\0';
    *length = n;
    r->at += n;
}

void put_user(Writer *w, const ClusterUser *u)
{
    put(w, u->id, 4);
    put(w, (uint32_t)u->longitude, 4);
    put(w, (uint32_t)u->latitude, 4);
    put(w, u->red, 1);
    put(w, u->green, 1);
    put(w, u->blue, 1);
    put_string(w, u->nickname, u->nickname_length, PROTOCOL_NICKNAME_MAX);
}

void get_user(Reader *r, ClusterUser *u)
{
    u->id = (uint32_t)get(r, 4);
    // The bytes FF FF FF FF read as 4294967295, and the cast to int32_t makes that -1 again.
    u->longitude = (int32_t)(uint32_t)get(r, 4);
    u->latitude = (int32_t)(uint32_t)get(r, 4);
    u->red = (uint8_t)get(r, 1);
    u->green = (uint8_t)get(r, 1);
    u->blue = (uint8_t)get(r, 1);
    get_string(r, u->nickname, &u->nickname_length, PROTOCOL_NICKNAME_MAX);
}

int has_change(uint8_t kind)
{
    return kind == CLUSTER_HEARTBEAT || kind == CLUSTER_HELLO || kind == CLUSTER_JOINED ||
           kind == CLUSTER_LEFT || kind == CLUSTER_LIST_END;
}

int has_last_id(uint8_t kind)
{
    return kind == CLUSTER_HEARTBEAT || kind == CLUSTER_HELLO || kind == CLUSTER_LIST_END;
}

int has_token(uint8_t kind)
{
    return kind == CLUSTER_HELLO || kind == CLUSTER_LIST_ASK || kind == CLUSTER_LIST_USER ||
           kind == CLUSTER_LIST_END || kind == CLUSTER_ACK;
}

int has_sequence(uint8_t kind)
{
    return kind == CLUSTER_TEXT || kind == CLUSTER_ACK;
}

} // namespace

int cluster_wire_pack(const ClusterMessage *m, unsigned char *out, int size)
{
    if (m->kind < CLUSTER_HEARTBEAT || m->kind > CLUSTER_ACK) return -1;
    Writer w = {out, size, 0, 0};
    put(&w, CLUSTER_WIRE_VERSION, 1);
    put(&w, m->kind, 1);
    put(&w, m->node, 1);
    put(&w, 0, 1);
    put(&w, m->instance, 8);
    if (has_change(m->kind)) put(&w, m->change, 8);
    if (has_last_id(m->kind)) put(&w, m->last_id, 4);
    if (has_token(m->kind)) put(&w, m->token, 8);
    if (has_sequence(m->kind)) put(&w, m->sequence, 8);
    if (m->kind == CLUSTER_JOINED || m->kind == CLUSTER_LIST_USER) put_user(&w, &m->user);
    if (m->kind == CLUSTER_LEFT) put(&w, m->user.id, 4);
    if (m->kind == CLUSTER_LIST_END) put(&w, m->to, 4);
    if (m->kind == CLUSTER_TEXT || m->kind == CLUSTER_FLIGHT) {
        put(&w, m->from, 4);
        put(&w, m->to, 4);
    }
    if (m->kind == CLUSTER_FLIGHT || m->kind == CLUSTER_ANNOUNCE) {
        put(&w, m->red, 1);
        put(&w, m->green, 1);
        put(&w, m->blue, 1);
    }
    if (m->kind == CLUSTER_TEXT || m->kind == CLUSTER_ANNOUNCE)
        put_string(&w, m->text, m->text_length, PROTOCOL_TEXT_MAX);
    return w.bad ? -1 : w.used;
}

int cluster_wire_unpack(const unsigned char *body, int length, ClusterMessage *m)
{
    // Fields that the kind does not carry read as 0.
    memset(m, 0, sizeof *m);
    Reader r = {body, length, 0, 0};
    // An empty body is refused here too, since get then returns 0.
    if (get(&r, 1) != CLUSTER_WIRE_VERSION) return -1;
    m->kind = (uint8_t)get(&r, 1);
    m->node = (uint8_t)get(&r, 1);
    get(&r, 1);
    m->instance = get(&r, 8);
    // Settled before the rest, because the kind picks the fields to read.
    if (r.bad || m->kind < CLUSTER_HEARTBEAT || m->kind > CLUSTER_ACK || m->node == 0) return -1;
    if (has_change(m->kind)) m->change = get(&r, 8);
    if (has_last_id(m->kind)) m->last_id = (uint32_t)get(&r, 4);
    if (has_token(m->kind)) m->token = get(&r, 8);
    if (has_sequence(m->kind)) m->sequence = get(&r, 8);
    if (m->kind == CLUSTER_JOINED || m->kind == CLUSTER_LIST_USER) get_user(&r, &m->user);
    if (m->kind == CLUSTER_LEFT) m->user.id = (uint32_t)get(&r, 4);
    if (m->kind == CLUSTER_LIST_END) m->to = (uint32_t)get(&r, 4);
    if (m->kind == CLUSTER_TEXT || m->kind == CLUSTER_FLIGHT) {
        m->from = (uint32_t)get(&r, 4);
        m->to = (uint32_t)get(&r, 4);
    }
    if (m->kind == CLUSTER_FLIGHT || m->kind == CLUSTER_ANNOUNCE) {
        m->red = (uint8_t)get(&r, 1);
        m->green = (uint8_t)get(&r, 1);
        m->blue = (uint8_t)get(&r, 1);
    }
    if (m->kind == CLUSTER_TEXT || m->kind == CLUSTER_ANNOUNCE)
        get_string(&r, m->text, &m->text_length, PROTOCOL_TEXT_MAX);
    // The body must be used up exactly: an acknowledgement is 12 + 8 + 8 = 28 bytes, so 27 sets
    // bad and 29 leaves one byte unread.
    return r.bad || r.at != length ? -1 : 0;
}
