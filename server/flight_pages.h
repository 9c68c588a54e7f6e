// flight_pages: the bytes of every session's flight hold, in one block of pages that the
// system hands out only when first written, so a session that never holds a record costs
// none of them, and whose pages go back once the sessions on them have held nothing for a
// while (after a login storm every peer held list records; idle, they hold none).
// Server thread only.
#ifndef PARVELA_FLIGHT_PAGES_H
#define PARVELA_FLIGHT_PAGES_H

#include <stddef.h>
#include <stdint.h>

struct FlightPages {
    unsigned char *block;
    size_t size;      // whole pages
    int32_t buffers;  // one of SERVER_FLIGHT_BUFFER bytes per session slot
    int32_t per_page; // buffers that share a page (at least 1)
};

// Reserves the buffers of `buffers` session slots (no page is taken yet). 0, or -1.
int flight_pages_create(FlightPages *p, int32_t buffers);
void flight_pages_destroy(FlightPages *p);
// The buffer of one slot.
unsigned char *flight_pages_buffer(const FlightPages *p, int32_t slot);
// The slots whose buffers share pages with this slot's: first to last, both included.
void flight_pages_span(const FlightPages *p, int32_t slot, int32_t *first, int32_t *last);
// Gives back the pages of the slots of this span (they read as zeroes afterwards).
void flight_pages_release(const FlightPages *p, int32_t first);

#endif
