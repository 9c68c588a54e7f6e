// Per-address limits: the guess back-off, its reset, the login allowance, and the table
// giving way to new addresses without losing the busy ones.
#include "server/address_limits.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace
{

AddressKey v4(uint32_t address)
{
    return address_key_ipv4(address);
}

AddressKey v6(std::initializer_list<unsigned char> bytes)
{
    unsigned char area[16] = {};
    int i = 0;
    for (unsigned char b : bytes)
        area[i++] = b;
    return address_key_of(area, 16);
}

struct Limits : ::testing::Test {
    std::unique_ptr<AddressLimits> t{new AddressLimits};
    void SetUp() override
    {
        address_limits_init(t.get(), 2);
    }
};

TEST_F(Limits, WrongGuessesBackOffAfterTheFreeOnesAndARightOneForgetsThem)
{
    AddressRecord *r = address_limits_find(t.get(), v4(0x0100007f), 0);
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
    EXPECT_EQ(address_limits_find(t.get(), v4(0x0200007f), now)->wrong_guesses, 0)
        << "another address has its own record";
}

TEST_F(Limits, LoginsPerAddressHaveABurstAndARate)
{
    AddressRecord *r = address_limits_find(t.get(), v4(0x0a000001), 0);
    for (int i = 0; i < ADDRESS_LOGIN_BURST; i++)
        EXPECT_EQ(address_login_take(t.get(), r, 0), 1) << i;
    EXPECT_EQ(address_login_take(t.get(), r, 0), 0);
    EXPECT_EQ(address_login_take(t.get(), r, 499), 0);
    EXPECT_EQ(address_login_take(t.get(), r, 500), 1) << "two a second";
    AddressRecord *other = address_limits_find(t.get(), v4(0x0a000002), 500);
    EXPECT_EQ(address_login_take(t.get(), other, 500), 1);
    address_limits_init(t.get(), 0);
    r = address_limits_find(t.get(), v4(0x0a000001), 0);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(address_login_take(t.get(), r, 0), 1) << "rate 0: no limit";
}

TEST_F(Limits, AFullTableForgetsTheAddressSeenLeastRecently)
{
    AddressRecord *busy = address_limits_find(t.get(), v4(1), 0);
    for (int i = 0; i < ADDRESS_FREE_GUESSES + 1; i++)
        address_guess_wrong(busy, 0);
    for (uint32_t a = 2; a < 2 + ADDRESS_TABLE_SIZE - 1; a++)
        address_limits_find(t.get(), v4(a), 10 + a); // fills the table
    address_limits_find(t.get(), v4(1), 100000);     // the busy one is seen again
    AddressRecord *fresh = address_limits_find(t.get(), v4(99999), 100001);
    EXPECT_EQ(fresh->wrong_guesses, 0);
    EXPECT_EQ(address_limits_find(t.get(), v4(1), 100002)->wrong_guesses, ADDRESS_FREE_GUESSES + 1)
        << "the least recently seen (address 2) gave way, not the busy one";
}

// An IPv6 peer counts by its /64: new addresses inside it (a device's privacy addresses, its
// neighbours') share one record, while the next /64 and an IPv4 address with the same leading
// bits have their own.
TEST_F(Limits, AnIpv6PeerCountsByItsSlash64)
{
    const AddressKey home = v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    AddressRecord *r = address_limits_find(t.get(), home, 0);
    for (int i = 0; i < ADDRESS_LOGIN_BURST; i++)
        ASSERT_EQ(address_login_take(t.get(), r, 0), 1) << i;
    const struct {
        AddressKey key;
        bool shared;
        const char *what;
    } cases[] = {
        {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4}), true,
         "another address of the same /64"},
        {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}), false, "the next /64"},
        {v4(0xb80d0120), false, "IPv4 with the /64's first bytes"},
    };
    for (const auto &c : cases) {
        AddressRecord *other = address_limits_find(t.get(), c.key, 0);
        EXPECT_EQ(other == r, c.shared) << c.what;
        EXPECT_EQ(address_login_take(t.get(), other, 0), c.shared ? 0 : 1) << c.what;
    }
}

// 5,000 other addresses come and go: a guesser's record and its back-off stay; once every
// record holds a guesser, new addresses share one record whose back-off holds for all of
// them, and the guessers on record keep their own.
TEST_F(Limits, GuessersAreNeverForgottenAndAFullTableBacksOffServerWide)
{
    const int64_t start = 1000000;
    AddressRecord *guesser = address_limits_find(t.get(), v4(1), start);
    for (int i = 0; i < ADDRESS_FREE_GUESSES + 1; i++)
        address_guess_wrong(guesser, start);
    ASSERT_EQ(address_guess_wait_ms(guesser, start), 1000);
    for (uint32_t a = 2; a < 5002; a++) {
        AddressRecord *r = address_limits_find(t.get(), v4(a), start + a);
        ASSERT_EQ(address_login_take(t.get(), r, start + a), 1) << a;
    }
    AddressRecord *again = address_limits_find(t.get(), v4(1), start + 6000);
    EXPECT_EQ(again->wrong_guesses, ADDRESS_FREE_GUESSES + 1) << "kept through 5,000 others";
    address_guess_wrong(again, start + 6000);
    EXPECT_EQ(address_guess_wait_ms(again, start + 6000), 2000) << "the back-off grows on";

    // Every other record becomes a guesser's too.
    for (uint32_t a = 10000; a < 10000 + ADDRESS_TABLE_SIZE - 1; a++)
        address_guess_wrong(address_limits_find(t.get(), v4(a), start + 7000), start + 7000);
    AddressRecord *newcomer = address_limits_find(t.get(), v4(20000), start + 8000);
    EXPECT_EQ(newcomer, &t->shared);
    EXPECT_EQ(address_login_take(t.get(), newcomer, start + 8000), 1)
        << "new addresses keep their logins";
    for (uint32_t a = 20000; a < 20000 + ADDRESS_FREE_GUESSES + 1; a++)
        address_guess_wrong(address_limits_find(t.get(), v4(a), start + 8000), start + 8000);
    EXPECT_EQ(
        address_guess_wait_ms(address_limits_find(t.get(), v4(30000), start + 8000), start + 8000),
        1000)
        << "an address never seen before waits out the shared back-off";
    for (uint32_t a = 10000; a < 10000 + ADDRESS_TABLE_SIZE - 1; a++)
        ASSERT_EQ(address_limits_find(t.get(), v4(a), start + 9000)->wrong_guesses, 1) << a;
    EXPECT_EQ(address_limits_find(t.get(), v4(1), start + 9000)->wrong_guesses,
              ADDRESS_FREE_GUESSES + 2);

    // A record that is clean again (a right password) makes room for a newcomer of its own.
    address_guess_right(address_limits_find(t.get(), v4(10000), start + 9000));
    AddressRecord *own = address_limits_find(t.get(), v4(40000), start + 9000);
    EXPECT_NE(own, &t->shared);
    EXPECT_EQ(address_guess_wait_ms(own, start + 9000), 0);
}

} // namespace
