// The IncomingQueue: arrived messages for this user, oldest first, until the user opens them,
// and the incoming count beside it (the title's "incoming:%d"). Filled by message_arrived
// (client/message_arrival.h), where a landed flight and a text the log could not take both
// end. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int INCOMING_TEXT_SIZE = 129;    // 128 characters and the terminator
inline constexpr int INCOMING_NICKNAME_SIZE = 33; // 32 characters and the terminator

// The queue's bound on texts that are in the day's log: past it the oldest of them leaves. The
// headless client, where nobody can open a text, keeps only a few.
inline constexpr int INCOMING_WINDOWED_BOUND = 1000;
inline constexpr int INCOMING_HEADLESS_BOUND = 8;
// Texts that could not be logged are kept whatever the bound, up to this many.
inline constexpr int INCOMING_UNLOGGED_CAP = 1000;

struct IncomingMessage {
    uint32_t sender_id;
    float longitude, latitude; // the sender's, degrees
    IncomingMessage *next;
    int32_t logged; // 1: the text is in the day's log
    char text[INCOMING_TEXT_SIZE];
    char nickname[INCOMING_NICKNAME_SIZE];
};

// Empty queue, count 0 (start-up; cannot fail).
void incoming_queue_init();
// The bound on logged texts (INCOMING_WINDOWED_BOUND until set); tell: the first time it is
// reached, a user notice says that older texts leave the queue.
void incoming_set_bound(int bound, int tell);
// Copies the values (texts cut to fit) into a new entry at the end and adds 1 to the count;
// 1, or 0 when memory runs out (nothing is queued, the count stays). The text is in the day's
// log; past the bound the oldest logged entry leaves (and the count drops by one).
int incoming_add(uint32_t sender_id, float longitude, float latitude, const char *text,
                 const char *nickname);
// The same for a text that could not be logged: never pushed out by the bound; 0 when
// INCOMING_UNLOGGED_CAP of them wait already (a user notice says so once).
int incoming_add_unlogged(uint32_t sender_id, float longitude, float latitude, const char *text,
                          const char *nickname);
// The oldest entry, or null.
const IncomingMessage *incoming_first();
// Copies the oldest entry to *out (when out is not null), unlinks and frees it; 1, or 0 when
// the queue is empty. The count is the caller's to lower.
int incoming_pop_first(IncomingMessage *out);
// Unlinks every entry from this sender (by id, or by nickname for texts queued again from the
// history) and lowers the count by as many (not below 0); how many left.
int incoming_remove_from(uint32_t sender_id, const char *nickname);
// Entries in the queue, and those of them that are in no log.
int incoming_length();
int incoming_unlogged_length();
// The incoming count; the Incoming command lowers it and sets it to 0 when it drops to 0 or
// below (a dialog that could not open leaves its entry queued).
int32_t incoming_count();
void incoming_set_count(int32_t count);
// Frees every entry and sets the count to 0 (shutdown).
void incoming_free_all();
