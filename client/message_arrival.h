// message_arrival: what the client does when a text for this user arrives, landed by its flight
// or kept at once because the day's log could not take it: both roads end here, so the screen,
// the Incoming item, the queue and the desktop notice treat them alike. Main thread only.
#pragma once

#include <cstdint>

struct MessageFlight;

struct ArrivedText {
    uint32_t sender_id;
    float longitude, latitude; // the sender's, degrees
    const char *text;          // already safe for the screen
    const char *nickname;
    int32_t coloured; // 1: r, g, b are the sender's colour; 0: none known, not on TextLines
    uint8_t r, g, b;
    int32_t logged; // 1: the text is in the day's log, so the queue's bound may let it go
};

// TextLines (outside Application mode, unless a saver with saver_hide_texts keeps texts to
// itself), the Incoming item for the first queued text, the IncomingQueue entry and, once it
// is queued, the shell's notice of a landed message.
void message_arrived(const ArrivedText *t);
// The flights' arrival callback (message_flight_set_arrival): a logged text that has landed.
void message_flight_arrived(const MessageFlight *f);
// 1 when arriving texts may show on the screen in this run mode with these settings.
int message_texts_shown();
