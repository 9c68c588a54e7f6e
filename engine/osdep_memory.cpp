// osdep: the memory of large pools: zeroed blocks whose pages are taken only when first
// written, and pages given back when a buffer has been quiet for a while.
#include "engine/osdep.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

size_t osdep_page_size(void)
{
    static size_t page;
    if (page == 0) {
        long n = sysconf(_SC_PAGESIZE);
        page = n > 0 ? (size_t)n : 4096;
    }
    return page;
}

void *osdep_zeroed_block(size_t size)
{
    // calloc takes fresh pages from the kernel for a block this large and skips the clear,
    // so a pool costs memory only where it is used.
    return calloc(1, size);
}

void osdep_release_pages(void *start, size_t length)
{
    uintptr_t page = osdep_page_size();
    uintptr_t from = ((uintptr_t)start + page - 1) & ~(page - 1);
    uintptr_t to = ((uintptr_t)start + length) & ~(page - 1);
    // The pages read as zeroes afterwards, which no buffer relies on either way.
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}
