// A singly linked first-in first-out list; entries are allocated one per arriving message.
// Bounded: texts that are in the day's log give way to newer ones past the bound (nobody may
// ever open them, as in the headless client); texts that could not be logged stay, up to a
// cap of their own.
#include "client/incoming_queue.h"

#include "base/user_notice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Holds arrived texts in a linked list that grows at the tail and is read from the head. Both
// public adds go through add(), which applies the cap on unlogged texts or the bound on logged
// ones before it links a copy. Entries leave through unlink_after(), which keeps head, tail,
// length and logged tally in step. This state is file-wide and unlocked, so calls must stay on one
// thread.
IncomingMessage *g_head, *g_tail;
// Separate from g_length, since incoming_pop_first() shortens the list but leaves this number to
// its caller, and incoming_set_count() stores whatever it is given.
int32_t g_count;
int g_length, g_logged;
int g_bound = INCOMING_WINDOWED_BOUND;
int g_tell_bound = 1, g_told_bound = 0, g_told_unlogged_full = 0;

void copy_text(char *out, size_t size, const char *text)
{
    strncpy(out, text ? text : "", size - 1);
    // strncpy() writes no terminator when the text fills all size - 1 bytes.
    out[size - 1] = '\0';
}

// before must be the entry directly ahead of m, or null when m is the head. m is freed here, so a
// caller that walks on has to read m->next beforehand.
void unlink_after(IncomingMessage *before, IncomingMessage *m)
{
    if (before)
        before->next = m->next;
    else
        g_head = m->next;
    // Removing the last entry moves the tail back; for a sole entry before is null, so head and
    // tail both become null and the next add starts a new list.
    if (g_tail == m) g_tail = before;
    g_length--;
    if (m->logged) g_logged--;
    free(m);
}

// The oldest logged text leaves to make room; the count follows, so the title stays true.
void drop_oldest_logged()
{
    IncomingMessage *before = nullptr;
    for (IncomingMessage *m = g_head; m; before = m, m = m->next) {
        if (!m->logged) continue;
        unlink_after(before, m);
        if (g_count > 0) g_count--;
        return;
    }
}

void tell_bound()
{
    if (!g_tell_bound || g_told_bound) return;
    g_told_bound = 1;
    char notice[USER_NOTICE_SIZE];
    snprintf(notice, sizeof notice,
             "The incoming queue keeps the newest %d texts; older ones leave it unread (they "
             "are in the day's log).",
             g_bound);
    user_notice_post(notice);
}

int add(uint32_t sender_id, float longitude, float latitude, const char *text, const char *nickname,
        int logged)
{
    if (!logged && g_length - g_logged >= INCOMING_UNLOGGED_CAP) {
        if (!g_told_unlogged_full)
            user_notice_post("The incoming queue is full of texts that are in no log; further "
                             "texts are lost until the log can be written.");
        g_told_unlogged_full = 1;
        return 0;
    }
    IncomingMessage *m = static_cast<IncomingMessage *>(malloc(sizeof(IncomingMessage)));
    if (!m) return 0;
    // The allocation comes first, so running out of memory costs no queued text. With a bound of 8
    // and 8 logged entries, the oldest logged one leaves and the new one brings the tally back to
    // 8; unlogged entries do not count towards it.
    if (logged && g_logged >= g_bound) {
        tell_bound();
        drop_oldest_logged();
    }
    m->sender_id = sender_id;
    m->longitude = longitude;
    m->latitude = latitude;
    m->next = nullptr;
    m->logged = logged ? 1 : 0;
    copy_text(m->text, sizeof m->text, text);
    copy_text(m->nickname, sizeof m->nickname, nickname);
    if (g_tail)
        g_tail->next = m;
    else
        g_head = m;
    g_tail = m;
    g_length++;
    if (logged) g_logged++;
    g_count++;
    return 1;
}

} // namespace

void incoming_queue_init()
{
    g_head = g_tail = nullptr;
    g_count = 0;
    g_length = g_logged = 0;
    g_told_bound = g_told_unlogged_full = 0;
}

void incoming_set_bound(int bound, int tell)
{
    g_bound = bound > 0 ? bound : 1;
    g_tell_bound = tell;
}

int incoming_add(uint32_t sender_id, float longitude, float latitude, const char *text,
                 const char *nickname)
{
    return add(sender_id, longitude, latitude, text, nickname, 1);
}

int incoming_add_unlogged(uint32_t sender_id, float longitude, float latitude, const char *text,
                          const char *nickname)
{
    return add(sender_id, longitude, latitude, text, nickname, 0);
}

const IncomingMessage *incoming_first()
{
    return g_head;
}

int incoming_pop_first(IncomingMessage *out)
{
    IncomingMessage *m = g_head;
    if (!m) return 0;
    if (out) {
        *out = *m;
        out->next = nullptr;
    }
    unlink_after(nullptr, m);
    return 1;
}

int incoming_remove_from(uint32_t sender_id, const char *nickname)
{
    int removed = 0;
    IncomingMessage *before = nullptr;
    // next is saved because a match frees m, and before advances only past entries that stay.
    // Sender id 0 and an empty nickname match nothing, so a text queued with id 0 can be found by
    // nickname alone.
    for (IncomingMessage *m = g_head; m;) {
        IncomingMessage *next = m->next;
        bool match = (sender_id != 0 && m->sender_id == sender_id) ||
                     (nickname && nickname[0] && strcmp(m->nickname, nickname) == 0);
        if (match) {
            unlink_after(before, m);
            removed++;
        } else {
            before = m;
        }
        m = next;
    }
    g_count = g_count > removed ? g_count - removed : 0;
    return removed;
}

int incoming_length()
{
    return g_length;
}

int incoming_unlogged_length()
{
    return g_length - g_logged;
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
    // Popping leaves the count alone, so it is cleared separately.
    g_count = 0;
}
