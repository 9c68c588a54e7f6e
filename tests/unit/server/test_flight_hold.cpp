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
    const int64_t window = SERVER_FLIGHT_HOLD_MS; // 1000 starts a window
    const Case cases[] = {
        {1000, 5, 1005},                                // the slot comes 5 ms later
        {1005, 5, 1005 + window},                       // on the slot: the next, a window on
        {1000 + window - 1, 0, 1000 + window},          // a millisecond before the slot
        {1007, int32_t(window - 1), 1000 + window - 1}, // the last slot of the window
        {-3, 2, 2}, // times before the epoch of the engine clock still wrap right
    };
    for (const Case &c : cases) {
        unsigned char bytes[SERVER_FLIGHT_BUFFER];
        FlightHold h = {};
        h.bytes = bytes;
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
