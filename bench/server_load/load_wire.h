// load_wire: what the load clients say and hear, for each protocol behind one table: the
// login request, one text with its send time, and the events cut out of received bytes.
// Pure; any thread.
#ifndef PARVELA_LOAD_WIRE_H
#define PARVELA_LOAD_WIRE_H

#include <stdint.h>

// What one received message meant to a load client.
#define LOAD_EVENT_NONE      0 // nothing the load counts (lists, notices, numerics)
#define LOAD_EVENT_LOGGED_IN 1 // user_id holds the own id (0 for IRC)
#define LOAD_EVENT_TEXT                                                                            \
    2                        // a text addressed to this client; stamp_ns its send time, and
                             // sender and seq who sent it as which of its texts
#define LOAD_EVENT_FANOUT  3 // a text between others shown to this client (Parvela's flights)
#define LOAD_EVENT_PING    4 // answer with reply (IRC)
#define LOAD_EVENT_REFUSED 5 // login refused
#define LOAD_EVENT_ERROR   6 // the stream broke the protocol or the server said goodbye

#define LOAD_REPLY_MAX 600

struct LoadEvent {
    int kind;
    uint32_t user_id;
    int64_t stamp_ns;
    int has_origin; // sender and seq were read from the text
    uint32_t sender, seq;
    char reply[LOAD_REPLY_MAX];
    int reply_length;
};

struct LoadWire {
    const char *name;
    // The bytes that log client `index` in. Returns their length, or -1 when size is short.
    int (*login)(unsigned char *out, int size, int index);
    // One text to the client with that index and user id, carrying stamp_ns, the sending
    // client's index and its own running number seq. Returns its length, or -1.
    int (*text)(unsigned char *out, int size, int to_index, uint32_t to_id, int64_t stamp_ns,
                uint32_t sender, uint32_t seq);
    // Cuts the first whole message out of in. Returns the bytes it took (event filled), 0
    // while the message is incomplete, or -1 when it can never fit `length` bytes of room
    // (event is then LOAD_EVENT_ERROR).
    int (*next_event)(const unsigned char *in, int length, int room, LoadEvent *event);
};

extern const LoadWire load_wire_parvela;
extern const LoadWire load_wire_irc;
extern const LoadWire load_wire_irc_join; // every client also JOINs one shared channel

// The text both protocols carry: the send time in nanoseconds as 20 digits, then the sending
// client's index and its running number: "<stamp> load SSSSS.NNNNNNNN". A receiver checks
// from the last two that each sender's texts come once and in order; scripts read them from
// the message logs of real clients.
#define LOAD_TEXT_LENGTH 40
// Returns the length (LOAD_TEXT_LENGTH), or -1 when size is short or a number too large.
int load_text_format(char *out, int size, int64_t stamp_ns, uint32_t sender, uint32_t seq);
// The send time at the start of a received text, or -1 when it carries none.
int64_t load_text_stamp(const char *text, int length);
// The sender and running number of a received text: 0, or -1 when it carries none.
int load_text_origin(const char *text, int length, uint32_t *sender, uint32_t *seq);

#endif
