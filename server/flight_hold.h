// flight_hold: the ThirdPartyMessage records held back for one peer, so that the flights of
// many texts leave in one write (one send) instead of one each. Pure; server thread only.
//
// Each SendText shows its flight to every other logged-in user; with hundreds of users a
// connection got a send per heartbeat for two or three 17-byte records, and the sends alone
// filled the server's time. A flight is worth little late, so it may wait a few ms:
// it is held for at most SERVER_FLIGHT_HOLD_MS from the oldest one in the buffer, and it
// leaves earlier with anything else for the peer (in front of it, so that the order of records
// stays as they were made) or when the buffer is full.
#ifndef PARVELA_FLIGHT_HOLD_H
#define PARVELA_FLIGHT_HOLD_H

#include "server/server.h"

#include <stdint.h>

// The counts first: a broadcast reads them for every peer, the bytes only when it adds one.
struct FlightHold {
    int32_t used;
    int32_t count;        // records in bytes
    int64_t since_ms;     // when the oldest of them came
    int32_t touched;      // bytes were written since the buffer's pages last went back
    int64_t emptied_ms;   // when it last became empty
    unsigned char *bytes; // SERVER_FLIGHT_BUFFER: whole records with their 2-byte lengths
};

// 1 when a record of this payload length still fits beside what is held, else 0.
int flight_hold_fits(const FlightHold *h, int length);
// Appends one record (the 2-byte length, then the payload). 0, or -1 when it does not fit
// (nothing changes then).
int flight_hold_add(FlightHold *h, const unsigned char *payload, int length, int64_t now_ms);
// When the held records must leave, at the peer's own slot: the first time after the oldest
// record came whose remainder modulo SERVER_FLIGHT_HOLD_MS is slot_ms (0 <= slot_ms < the
// hold time), so peers with different slots fall due in different milliseconds; never later
// than the hold time. INT64_MAX when nothing is held.
int64_t flight_hold_due_in_slot(const FlightHold *h, int32_t slot_ms);
// Forgets what is held (after it was written, or for a peer that is gone) as of now_ms.
void flight_hold_clear(FlightHold *h, int64_t now_ms);
// 1 when the buffer holds nothing, has been written since its pages last went back, and has
// been empty for SERVER_FLIGHT_REST_MS: its pages may go back.
int flight_hold_rested(const FlightHold *h, int64_t now_ms);

#endif
