// flight_pages: the held flights' bytes, taken on use and given back when quiet.
#include "server/flight_pages.h"

#include "server/server.h"

#include <sys/mman.h>
#include <unistd.h>

namespace
{

size_t page_size()
{
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? (size_t)n : 4096;
}

} // namespace

int flight_pages_create(FlightPages *p, int32_t buffers)
{
    *p = {};
    size_t page = page_size();
    size_t bytes = (size_t)(buffers > 0 ? buffers : 1) * SERVER_FLIGHT_BUFFER;
    size_t size = (bytes + page - 1) / page * page;
    // Anonymous pages: aligned, so a buffer never straddles two pages, and untouched until
    // written.
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return -1;
    p->block = static_cast<unsigned char *>(block);
    p->size = size;
    p->buffers = buffers;
    p->per_page = page >= SERVER_FLIGHT_BUFFER ? (int32_t)(page / SERVER_FLIGHT_BUFFER) : 1;
    return 0;
}

void flight_pages_destroy(FlightPages *p)
{
    if (p->block != nullptr) munmap(p->block, p->size);
    *p = {};
}

unsigned char *flight_pages_buffer(const FlightPages *p, int32_t slot)
{
    return p->block + (size_t)slot * SERVER_FLIGHT_BUFFER;
}

void flight_pages_span(const FlightPages *p, int32_t slot, int32_t *first, int32_t *last)
{
    *first = slot / p->per_page * p->per_page;
    *last = *first + p->per_page - 1;
    if (*last >= p->buffers) *last = p->buffers - 1;
}

void flight_pages_release(const FlightPages *p, int32_t first)
{
    size_t from = (size_t)first * SERVER_FLIGHT_BUFFER;
    size_t length = (size_t)p->per_page * SERVER_FLIGHT_BUFFER;
    size_t page = page_size();
    if (length < page) length = page; // a buffer larger than a page never shares one
    if (from + length > p->size) length = p->size - from;
    madvise(p->block + from, length, MADV_DONTNEED);
}
