// flight_hold: the held flights of one peer.
#include "server/flight_hold.h"

#include <string.h>

// Packs length-prefixed records into one buffer and works out when they must leave; 0xFFFF is the
// most the 2-byte prefix can express.
int flight_hold_fits(const FlightHold *h, int length)
{
    return length >= 0 && length <= 0xFFFF && h->used + length + 2 <= SERVER_FLIGHT_BUFFER;
}

int flight_hold_add(FlightHold *h, const unsigned char *payload, int length, int64_t now_ms)
{
    if (!flight_hold_fits(h, length)) return -1;
    if (h->used == 0) h->since_ms = now_ms;
    h->touched = 1;
    unsigned char *at = h->bytes + h->used;
    at[0] = (unsigned char)(length >> 8);
    at[1] = (unsigned char)length;
    if (length > 0) memcpy(at + 2, payload, (size_t)length);
    h->used += length + 2;
    h->count++;
    return 0;
}

int64_t flight_hold_due_in_slot(const FlightHold *h, int32_t slot_ms)
{
    if (h->used == 0) return INT64_MAX;
    int64_t wait = ((int64_t)slot_ms - h->since_ms) % SERVER_FLIGHT_HOLD_MS;
    // The remainder of a negative difference is zero or negative in C++: with a hold time of 10,
    // since_ms 1003 and slot 1 give -2, then 8, so due at 1011.
    if (wait < 0) wait += SERVER_FLIGHT_HOLD_MS;
    if (wait == 0) wait = SERVER_FLIGHT_HOLD_MS;
    return h->since_ms + wait;
}

void flight_hold_clear(FlightHold *h, int64_t now_ms)
{
    // Clearing an already empty buffer leaves its rest time running.
    if (h->used > 0) h->emptied_ms = now_ms;
    h->used = 0;
    h->count = 0;
    h->since_ms = 0;
}

int flight_hold_rested(const FlightHold *h, int64_t now_ms)
{
    return h->touched && h->used == 0 && now_ms - h->emptied_ms >= SERVER_FLIGHT_REST_MS;
}
