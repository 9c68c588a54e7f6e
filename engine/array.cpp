// array: fixed pools of equal elements with a stack of free entries and a list of live
// ones, newest first. Allocation and release are constant time and allocate nothing.
#include "engine/array.h"

#include "engine/osdep.h"
#include "engine/util.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Serves equal-sized elements from pools kept in one static table and named by their index in it.
// A pool joins three blocks: the element storage, one Entry per element, and a stack of pointers
// to the free entries. Allocation pops an entry and links it in as the newest; release checks the
// pointer, pushes the entry back and unlinks it. Walks start at qel_array_first and follow the
// older links through qel_array_next, even from an element just released. Nothing locks the table,
// so calls must not overlap.
struct Entry {
    int used;
    Entry *older;
    Entry *newer;
    unsigned char *element;
};

struct Descriptor {
    int in_use;
    int32_t num;
    uint32_t size;
    Entry *entries;
    // Slots from allocated up to num - 1 hold the free entries, so allocated is both the count of
    // live elements and the top of this stack.
    Entry **blank;
    int32_t allocated;
    // Address of element 0. In a lazy pool it is rounded up inside the block, so it must not be
    // passed to free.
    unsigned char *bufmaster;
    unsigned char *block; // the allocation that holds the bufmaster
    int lazy;             // block of osdep_zeroed_block: untouched pages cost nothing
    uint32_t total_size;
    Entry *newest;
    Entry *oldest;
    char name[ARRAY_NAME_MAX];
};

Descriptor table[ARRAY_TABLE_SIZE];

// The gate for an index from outside: null when it is out of range or its pool is not set up. It
// leaves qel_errno to the caller.
Descriptor *live(int index)
{
    if (index < 0 || index >= ARRAY_TABLE_SIZE || !table[index].in_use) return nullptr;
    return &table[index];
}

// The element number of p, or QEL_E_INVAL (outside the storage) / QEL_E_MISALIGNED.
int element_number(const Descriptor &d, const void *p)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(d.bufmaster);
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // The test against base comes before the subtraction, which would wrap for a lower address.
    // With elements of 24 bytes, offset 48 is element 2 and offset 50 is misaligned.
    if (p == nullptr || at < base || at - base >= d.total_size) return QEL_E_INVAL;
    if ((at - base) % d.size != 0) return QEL_E_MISALIGNED;
    return (int)((at - base) / d.size);
}

// A pool this large with the default allocator takes its pages only as its elements are
// used (a server's connection buffers for --max-users), and on a page boundary, so that a
// quiet element's whole pages can be given back.
bool lazy_block(uint64_t total)
{
    // Lazy storage is released with plain free and does not pass through the memory hooks, so it
    // is used only while the hooks are malloc and free themselves.
    return total >= LAZY_BLOCK_MIN && qel_memory_hooks.malloc_fn == malloc &&
           qel_memory_hooks.free_fn == free;
}

int allocate_storage(Descriptor &d, uint32_t size, int32_t num)
{
    size_t total = (size_t)size * (size_t)num;
    d.lazy = lazy_block(total);
    if (!d.lazy) {
        d.block = static_cast<unsigned char *>(qel_malloc(total));
        d.bufmaster = d.block;
        return d.block != nullptr ? 0 : -1;
    }
    size_t page = osdep_page_size();
    // One page more than needed, because rounding the start up can skip up to a page less one
    // byte.
    d.block = static_cast<unsigned char *>(osdep_zeroed_block(total + page));
    qel_log_verbose("Note:10220 malloc(%u) returns %p\n", (unsigned)(total + page),
                    static_cast<void *>(d.block));
    if (d.block == nullptr) return -1;
    // With pages of 4096 bytes, a block at 0x10010 gives a bufmaster of 0x11000. The mask works
    // only for a page size that is a power of two.
    d.bufmaster = reinterpret_cast<unsigned char *>(
        (reinterpret_cast<uintptr_t>(d.block) + page - 1) & ~(uintptr_t)(page - 1));
    return 0;
}

void free_storage(Descriptor &d)
{
    if (!d.lazy) {
        qel_free(d.block);
        return;
    }
    qel_log_verbose("Note:10221 free(%p)\n", static_cast<void *>(d.block));
    free(d.block);
}

// Gets the storage, the entries and the blank stack in turn; a failure gives back what was already
// obtained. The caller has not set in_use yet, so the table slot stays free.
int allocate_blocks(Descriptor &d, int index, uint32_t size, int32_t num)
{
    if (allocate_storage(d, size, num) != 0) {
        qel_log_verbose("Fatal:1010 MALLOC fail (index=%d)\n", index);
        return QEL_E_FULL;
    }
    d.entries = static_cast<Entry *>(qel_malloc(sizeof(Entry) * (size_t)num));
    if (d.entries == nullptr) {
        qel_log_verbose("Fatal:1011 MALLOC fail (index=%d)\n", index);
        free_storage(d);
        return QEL_E_FULL;
    }
    d.blank = static_cast<Entry **>(qel_malloc(sizeof(Entry *) * (size_t)num));
    if (d.blank == nullptr) {
        qel_log_verbose("Fatal:1012 MALLOC fail (index=%d)\n", index);
        qel_free(d.entries);
        free_storage(d);
        return QEL_E_FULL;
    }
    return 0;
}

} // namespace

int qel_init_array(uint32_t element_size, int element_count, const char *name)
{
    // The product is taken in 64 bits because total_size holds only 32: 65536 elements of 65536
    // bytes are refused, not wrapped to 0. A zero size would later be a divisor.
    if (element_size == 0 || element_count <= 0 ||
        (uint64_t)element_size * (uint64_t)element_count > UINT32_MAX)
        return util_fail(QEL_E_FULL);
    int index = 0;
    while (index < ARRAY_TABLE_SIZE && table[index].in_use)
        index++;
    if (index == ARRAY_TABLE_SIZE) {
        qel_log_verbose("Fatal:1003 array table scarcity (init_array)\n");
        return util_fail(QEL_E_FULL);
    }
    Descriptor &d = table[index];
    if (allocate_blocks(d, index, element_size, element_count) < 0) return util_fail(QEL_E_FULL);
    // Clearing a lazy pool here would touch all its pages and lose the point of it; its block
    // comes zeroed.
    if (!d.lazy) memset(d.bufmaster, 0, (size_t)element_size * (size_t)element_count);
    memset(d.entries, 0, sizeof(Entry) * (size_t)element_count);
    memset(d.blank, 0, sizeof(Entry *) * (size_t)element_count);
    // Entry i belongs to element i for the life of the pool, which lets an address be turned into
    // its entry by division. A new pool hands out elements from number 0 upward.
    for (int32_t i = 0; i < element_count; i++) {
        d.entries[i].element = d.bufmaster + (size_t)i * element_size;
        d.blank[i] = &d.entries[i];
    }
    d.in_use = 1;
    d.num = element_count;
    d.size = element_size;
    d.allocated = 0;
    d.total_size = element_size * (uint32_t)element_count;
    d.newest = nullptr;
    d.oldest = nullptr;
    qel_strlcpy(d.name, sizeof d.name, name != nullptr ? name : "");
    qel_log_verbose("Note:10310 init_array OK index:%d bufmaster:%p size:%u num:%d name:%s\n",
                    index, static_cast<void *>(d.bufmaster), element_size, element_count, d.name);
    qel_errno = 0;
    return index;
}

// Ends the pool even when elements are still in use, so their pointers die with it. The index may
// go to the next pool created.
int qel_end_array(int index)
{
    Descriptor *d = live(index);
    if (d == nullptr) return util_fail(QEL_E_INVAL);
    // Must come before the memset, since it reads lazy and block to choose how to free.
    free_storage(*d);
    qel_free(d->entries);
    qel_free(d->blank);
    memset(d, 0, sizeof *d);
    qel_log_verbose("qel_end_array: index %d\n", index);
    qel_errno = 0;
    return 0;
}

// The element is not cleared here: a reused one may still hold its last user's bytes.
void *qel_alloc_array_object(int index)
{
    Descriptor *d = live(index);
    if (d == nullptr) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    if (d->allocated == d->num) {
        qel_log_verbose("Fatal:1020 array full in %s\n", d->name);
        qel_errno = QEL_E_FULL;
        return nullptr;
    }
    // The entry released last is handed out first.
    Entry *e = d->blank[d->allocated++];
    e->used = 1;
    e->older = d->newest;
    e->newer = nullptr;
    if (d->newest != nullptr) d->newest->newer = e;
    d->newest = e;
    if (d->oldest == nullptr) d->oldest = e;
    qel_errno = 0;
    return e->element;
}

namespace
{

// The release checks, in their order; 0 when the element may be freed.
int check_release(const Descriptor &d, void *element)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(d.bufmaster);
    uintptr_t at = reinterpret_cast<uintptr_t>(element);
    void *master = d.bufmaster;
    if (element == nullptr) {
        qel_log_verbose("Warning:4000 freeing null pointer in %s\n", d.name);
        return QEL_E_INVAL;
    }
    if (at < base) {
        qel_log_verbose("Warning:4001 freeing an out-of-bound element in %s address:%p "
                        "master-address:%p\n",
                        d.name, element, master);
        return QEL_E_INVAL;
    }
    if ((at - base) % d.size != 0) {
        qel_log_verbose("Warning:4002 freeing an oddly-aligned element in %s address:%p "
                        "master-address:%p sizeof:%u\n",
                        d.name, element, master, d.size);
        return QEL_E_INVAL;
    }
    if ((at - base) / d.size >= (uintptr_t)d.num) {
        qel_log_verbose("Warning:4003 freeing an out-of-bound element in %s address:%p "
                        "master-address:%p sizeof:%u\n",
                        d.name, element, master, d.size);
        return QEL_E_INVAL;
    }
    // Stops allocated from going below zero in the release that follows.
    if (d.allocated == 0) {
        qel_log_verbose("Bug:7000 blank-list stack overflow: %s\n", d.name);
        return QEL_E_BUG;
    }
    // A second release would put the entry on the blank stack twice, and two later allocations
    // would then share one element.
    if (!d.entries[(at - base) / d.size].used) {
        qel_log_verbose("Warning:4214 re-freeing an element in %s address:%p\n", d.name, element);
        return QEL_E_BUG;
    }
    return 0;
}

} // namespace

int qel_free_array_object(int index, void *element)
{
    Descriptor *d = live(index);
    if (d == nullptr) return util_fail(QEL_E_INVAL);
    int rc = check_release(*d, element);
    if (rc < 0) return util_fail(rc);
    // check_release has already passed the address, so the number is valid here.
    Entry *e = &d->entries[element_number(*d, element)];
    // With 3 elements live, the entry goes to blank[2] and allocated drops to 2, so the next
    // allocation takes this entry again.
    d->blank[--d->allocated] = e;
    // A missing neighbour means the entry stood at that end of the list, so newest or oldest moves
    // instead of a link.
    if (e->newer != nullptr)
        e->newer->older = e->older;
    else
        d->newest = e->older;
    if (e->older != nullptr)
        e->older->newer = e->newer;
    else
        d->oldest = e->newer;
    e->used = 0; // its links stay, so a walk standing here can still step on
    qel_errno = 0;
    return 0;
}

// Null with qel_errno 0 means an empty pool; null with QEL_E_INVAL means a bad index.
void *qel_array_first(int index)
{
    Descriptor *d = live(index);
    if (d == nullptr) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    qel_errno = 0;
    return d->newest != nullptr ? d->newest->element : nullptr;
}

// The element may have been released since the walk reached it, but must not have been allocated
// again: allocation rewrites its links and the walk would lose its place.
void *qel_array_next(int index, void *element)
{
    Descriptor *d = live(index);
    if (d == nullptr) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    int n = element_number(*d, element);
    if (n < 0) {
        qel_errno = n;
        return nullptr;
    }
    Entry *older = d->entries[n].older;
    // A stale link (the walk stood on a freed entry whose neighbour went too) is skipped.
    // Bounded: stale links of freed entries are not kept in order.
    for (int32_t steps = 0; older != nullptr && !older->used; steps++)
        older = steps < d->num ? older->older : nullptr;
    qel_errno = 0;
    return older != nullptr ? older->element : nullptr;
}

// Works for free elements too, as only the address is checked. qel_array_object_at is the inverse.
int qel_array_index_of(int index, const void *element)
{
    Descriptor *d = live(index);
    if (d == nullptr) return util_fail(QEL_E_INVAL);
    int n = element_number(*d, element);
    if (n < 0) return util_fail(n);
    qel_errno = 0;
    return n;
}

// Numbers follow the storage, not the age of the elements, and a free element is returned as well.
void *qel_array_object_at(int index, int n)
{
    Descriptor *d = live(index);
    if (d == nullptr || n < 0 || n >= d->num) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    qel_errno = 0;
    return d->entries[n].element;
}

void *qel_array_used_object_at(int index, int n)
{
    void *element = qel_array_object_at(index, n);
    if (element == nullptr) return nullptr;
    // The call above has checked both index and n, so the table is read directly. A free element
    // gives null with qel_errno still 0.
    return table[index].entries[n].used ? element : nullptr;
}

int qel_array_element_size(int index)
{
    Descriptor *d = live(index);
    if (d == nullptr) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    return (int)d->size;
}

int qel_array_used_count(int index)
{
    Descriptor *d = live(index);
    if (d == nullptr) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    return d->allocated;
}

void array_release_pages(int index, void *element, uint32_t bytes)
{
    Descriptor *d = live(index);
    if (d == nullptr || !d->lazy || element_number(*d, element) < 0) return;
    // Every page the bytes reach, as far as the element owns it whole: the last page written
    // goes too when no other element shares it.
    uintptr_t page = osdep_page_size();
    uintptr_t at = reinterpret_cast<uintptr_t>(element);
    // With 4096-byte pages and a page-aligned element of 10000 bytes, 5000 bytes round up to 8192,
    // while 9000 round to 12288 and are cut to 10000 below, so the range never enters the next
    // element.
    uintptr_t end = (at + (bytes < d->size ? bytes : d->size) + page - 1) & ~(page - 1);
    if (end > at + d->size) end = at + d->size;
    osdep_release_pages(element, (size_t)(end - at));
}
