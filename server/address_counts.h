// address_counts: how many connections each peer address holds in some state (the server
// counts those that have not logged in yet). A fixed open-addressed table, sized at start for
// every connection the server takes, so that it never fills and costs O(1) per connection
// even under a flood. Pure; any thread, one table per use.
#ifndef PARVELA_ADDRESS_COUNTS_H
#define PARVELA_ADDRESS_COUNTS_H

#include "server/address_limits.h"

#include <stdint.h>

struct AddressCount {
    AddressKey key;
    int32_t count; // 0: the entry is empty
};

struct AddressCounts {
    AddressCount *entries;
    uint32_t mask; // entries - 1, a power of two minus one
};

// A table for up to `keys` addresses counted at once. 0, or -1 out of memory.
int address_counts_create(AddressCounts *t, int32_t keys);
void address_counts_destroy(AddressCounts *t);
// The address's count (0 when not in the table).
int32_t address_counts_get(const AddressCounts *t, AddressKey key);
// One more for the address; its new count. More distinct addresses than the table was made
// for is a misuse (asserted).
int32_t address_counts_add(AddressCounts *t, AddressKey key);
// One less for the address (an address with none left leaves the table).
void address_counts_remove(AddressCounts *t, AddressKey key);

#endif
