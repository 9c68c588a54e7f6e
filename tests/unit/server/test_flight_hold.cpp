// Held records fall due at the peer's own slot of the hold window, never later than the
// hold time after the oldest of them.
#include "server/flight_hold.h"

#include <gtest/gtest.h>

namespace
{

TEST(FlightHold, DueAtThePeersSlotWithinTheHoldTime)
{
    struct Case {
        int64_t since;
        int32_t slot;
        int64_t due;
    };
    const Case cases[] = {
        {1000, 5, 1005},  // the slot comes 5 ms later
        {1005, 5, 1025},  // exactly on the slot: the next one, a whole window
        {1019, 0, 1020},  // one millisecond before the slot
        {1007, 19, 1019}, // the last slot of the window
        {-3, 2, 2},       // times before the epoch of the engine clock still wrap right
    };
    for (const Case &c : cases) {
        FlightHold h = {};
        unsigned char payload[3] = {1, 2, 3};
        ASSERT_EQ(flight_hold_add(&h, payload, 3, c.since), 0);
        EXPECT_EQ(flight_hold_due_in_slot(&h, c.slot), c.due) << c.since << " slot " << c.slot;
        EXPECT_GT(flight_hold_due_in_slot(&h, c.slot), c.since);
        EXPECT_LE(flight_hold_due_in_slot(&h, c.slot), c.since + SERVER_FLIGHT_HOLD_MS);
    }
    FlightHold empty = {};
    EXPECT_EQ(flight_hold_due_in_slot(&empty, 3), INT64_MAX);
}

} // namespace
