// The per-address counts of the admission: a table filled to the number of addresses it was
// made for, with counts added and removed in any order, agrees with a plain map throughout
// (removals shift entries back, so a probe must never stop at a stale hole).
#include "server/address_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{

// IPv6 /64 keys that share their low bits, so that many land in the same probe runs, and an
// IPv4 key beside each with the same bits.
AddressKey key_of(uint64_t n)
{
    AddressKey key = {n % 2 == 0 ? 6 : 4, 0, (n / 2) << 20 | 4};
    return key;
}

TEST(AddressCounts, AgreesWithAMapThroughAddsAndRemovesAtFullLoad)
{
    const int32_t keys = 300;
    AddressCounts t;
    ASSERT_EQ(address_counts_create(&t, keys), 0);
    std::map<uint64_t, int32_t> want;
    std::mt19937_64 random(7);
    for (int step = 0; step < 200000; step++) {
        uint64_t key = random() % (uint64_t)(2 * keys);
        bool add = want.count(key) != 0 ? random() % 2 == 0 : (int32_t)want.size() < keys;
        if (add) {
            ASSERT_EQ(address_counts_add(&t, key_of(key)), ++want[key]);
        } else if (want.count(key) != 0) {
            address_counts_remove(&t, key_of(key));
            if (--want[key] == 0) want.erase(key);
        } else {
            address_counts_remove(&t, key_of(key)); // not there: nothing happens
        }
        if (step % 1000 == 0)
            for (uint64_t k = 0; k < (uint64_t)(2 * keys); k++) {
                auto it = want.find(k);
                ASSERT_EQ(address_counts_get(&t, key_of(k)), it == want.end() ? 0 : it->second)
                    << step;
            }
    }
    address_counts_destroy(&t);
}

} // namespace
