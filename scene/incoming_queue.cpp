// A singly linked first-in first-out list; entries are allocated one per arriving message.
#include "incoming_queue.h"

#include <cstdlib>
#include <cstring>

// Keeps messages in arrival order on a linked list of heap copies, appended at the tail and taken
// from the head. An empty list has both pointers null. g_count is a separate number: adding raises
// it but popping does not lower it, so it can differ from the length found by walking the list.
static IncomingMessage *g_head, *g_tail;
static int32_t g_count;

static void copy_text(char *out, size_t size, const char *text)
{
    strncpy(out, text ? text : "", size - 1);
    // strncpy writes no terminator when the text fills the space.
    out[size - 1] = '\0';
}

void incoming_queue_init()
{
    g_head = g_tail = nullptr;
    g_count = 0;
}

int incoming_add(uint32_t sender_id, float longitude, float latitude, const char *text,
                 const char *nickname)
{
    IncomingMessage *m = static_cast<IncomingMessage *>(malloc(sizeof(IncomingMessage)));
    if (!m) return 0;
    m->sender_id = sender_id;
    m->longitude = longitude;
    m->latitude = latitude;
    m->next = nullptr;
    copy_text(m->text, sizeof m->text, text);
    copy_text(m->nickname, sizeof m->nickname, nickname);
    if (g_tail)
        g_tail->next = m;
    else
        g_head = m;
    g_tail = m;
    g_count++;
    return 1;
}

const IncomingMessage *incoming_first()
{
    return g_head;
}

int incoming_pop_first(IncomingMessage *out)
{
    IncomingMessage *m = g_head;
    if (!m) return 0;
    g_head = m->next;
    // Otherwise the next add would link onto the freed entry.
    if (!g_head) g_tail = nullptr;
    if (out) {
        *out = *m;
        // The copy must not lead into entries the queue still owns.
        out->next = nullptr;
    }
    free(m);
    return 1;
}

int incoming_length()
{
    int n = 0;
    for (const IncomingMessage *m = g_head; m; m = m->next)
        n++;
    return n;
}

int32_t incoming_count()
{
    return g_count;
}

void incoming_set_count(int32_t count)
{
    g_count = count;
}

void incoming_free_all()
{
    while (incoming_pop_first(nullptr)) {
    }
    g_count = 0;
}
