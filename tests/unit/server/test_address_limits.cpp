// Per-address limits: the guess back-off, its reset, the login allowance, and the table
// giving way to new addresses without losing the busy ones.
#include "server/address_limits.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

struct Limits : ::testing::Test {
    std::unique_ptr<AddressLimits> t{new AddressLimits};
    void SetUp() override
    {
        address_limits_init(t.get(), 2);
    }
};

TEST_F(Limits, WrongGuessesBackOffAfterTheFreeOnesAndARightOneForgetsThem)
{
    AddressRecord *r = address_limits_find(t.get(), 0x0100007f, 0);
    int64_t now = 0;
    // wrong guess number -> wait afterwards (ms)
    const int64_t waits[] = {0, 0, 0, 1000, 2000, 4000, 8000};
    for (int64_t want : waits) {
        EXPECT_EQ(address_guess_wait_ms(r, now), 0);
        address_guess_wrong(r, now);
        EXPECT_EQ(address_guess_wait_ms(r, now), want);
        EXPECT_TRUE(address_has_guessed_wrong(r));
        now += want;
    }
    for (int i = 0; i < 40; i++)
        address_guess_wrong(r, now);
    EXPECT_EQ(address_guess_wait_ms(r, now), ADDRESS_BACKOFF_MAX_MS) << "capped at an hour";
    address_guess_right(r);
    EXPECT_EQ(address_guess_wait_ms(r, now), 0);
    EXPECT_FALSE(address_has_guessed_wrong(r));
    EXPECT_EQ(address_limits_find(t.get(), 0x0200007f, now)->wrong_guesses, 0)
        << "another address has its own record";
}

TEST_F(Limits, LoginsPerAddressHaveABurstAndARate)
{
    AddressRecord *r = address_limits_find(t.get(), 0x0a000001, 0);
    for (int i = 0; i < ADDRESS_LOGIN_BURST; i++)
        EXPECT_EQ(address_login_take(t.get(), r, 0), 1) << i;
    EXPECT_EQ(address_login_take(t.get(), r, 0), 0);
    EXPECT_EQ(address_login_take(t.get(), r, 499), 0);
    EXPECT_EQ(address_login_take(t.get(), r, 500), 1) << "two a second";
    AddressRecord *other = address_limits_find(t.get(), 0x0a000002, 500);
    EXPECT_EQ(address_login_take(t.get(), other, 500), 1);
    address_limits_init(t.get(), 0);
    r = address_limits_find(t.get(), 0x0a000001, 0);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(address_login_take(t.get(), r, 0), 1) << "rate 0: no limit";
}

TEST_F(Limits, AFullTableForgetsTheAddressSeenLeastRecently)
{
    AddressRecord *busy = address_limits_find(t.get(), 1, 0);
    for (int i = 0; i < ADDRESS_FREE_GUESSES + 1; i++)
        address_guess_wrong(busy, 0);
    for (uint32_t a = 2; a < 2 + ADDRESS_TABLE_SIZE - 1; a++)
        address_limits_find(t.get(), a, 10 + a); // fills the table
    address_limits_find(t.get(), 1, 100000);     // the busy one is seen again
    AddressRecord *fresh = address_limits_find(t.get(), 99999, 100001);
    EXPECT_EQ(fresh->wrong_guesses, 0);
    EXPECT_EQ(address_limits_find(t.get(), 1, 100002)->wrong_guesses, ADDRESS_FREE_GUESSES + 1)
        << "the least recently seen (address 2) gave way, not the busy one";
}

} // namespace
