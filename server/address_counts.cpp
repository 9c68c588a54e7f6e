// address_counts: linear probing, with entries shifted back on removal so that no tombstones
// pile up under a flood that comes and goes.
#include "server/address_counts.h"

#include <assert.h>
#include <stdlib.h>

namespace
{

uint32_t home_of(const AddressCounts *t, AddressKey key)
{
    uint64_t mixed = (key.bits ^ (uint64_t)key.family << 60) * 0x9E3779B97F4A7C15ull;
    return (uint32_t)(mixed >> 32) & t->mask;
}

// The entry of the key, or the empty one where it would go.
uint32_t slot_of(const AddressCounts *t, AddressKey key)
{
    uint32_t i = home_of(t, key);
    while (t->entries[i].count != 0 && !address_key_equal(t->entries[i].key, key))
        i = (i + 1) & t->mask;
    return i;
}

} // namespace

int address_counts_create(AddressCounts *t, int32_t keys)
{
    uint32_t size = 16;
    while (size < 2u * (uint32_t)(keys > 0 ? keys : 1))
        size *= 2; // at most half full: short probes
    t->entries = static_cast<AddressCount *>(calloc(size, sizeof(AddressCount)));
    t->mask = t->entries != nullptr ? size - 1 : 0;
    return t->entries != nullptr ? 0 : -1;
}

void address_counts_destroy(AddressCounts *t)
{
    free(t->entries);
    t->entries = nullptr;
    t->mask = 0;
}

int32_t address_counts_get(const AddressCounts *t, AddressKey key)
{
    return t->entries[slot_of(t, key)].count;
}

int32_t address_counts_add(AddressCounts *t, AddressKey key)
{
    AddressCount *e = &t->entries[slot_of(t, key)];
    assert(e->count < INT32_MAX && "address count overflow");
    e->key = key;
    return ++e->count;
}

void address_counts_remove(AddressCounts *t, AddressKey key)
{
    uint32_t hole = slot_of(t, key);
    if (t->entries[hole].count == 0) return;
    if (--t->entries[hole].count > 0) return;
    // Entries after the hole that would be found through it move back into it.
    for (uint32_t i = (hole + 1) & t->mask; t->entries[i].count != 0; i = (i + 1) & t->mask) {
        uint32_t home = home_of(t, t->entries[i].key);
        bool reachable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (!reachable) continue;
        t->entries[hole] = t->entries[i];
        t->entries[i].count = 0;
        hole = i;
    }
}
