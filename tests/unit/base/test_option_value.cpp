// Command-line values are taken whole or not at all: a value read in part ("12x" as 12, a
// port cut off an address) would start a server on something nobody asked for.
#include "base/option_value.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks the readers of whole numbers, fractions and host:port texts. Each returns whether it took
// the whole text and writes its outputs only if it did, which the tests see by filling the outputs
// with a known value first. The limits themselves are allowed: 100 passes with an upper bound of
// 100, and 101 does not.
TEST(OptionValue, NumbersWholeAndWithinBounds)
{
    struct Case {
        const char *text;
        bool ok;
        long long value;
    } cases[] = {
        {"0", true, 0},
        {"-5", true, -5},
        {"100", true, 100},
        {"101", false, 7}, // above the bound
        {"-6", false, 7},  // below it
        {"12x", false, 7},
        {"1.5", false, 7},
        {"", false, 7},
        {"99999999999999999999", false, 7}, // past long long: not clamped into range
    };
    for (const Case &c : cases) {
        long long value = 7;
        EXPECT_EQ(option_number(c.text, -5, 100, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text << ": untouched unless taken";
    }
    long long value = 7;
    EXPECT_FALSE(option_number(nullptr, 0, 1, &value)) << "a missing value";
    int32_t small = 3;
    // One past INT32_MAX must be refused, not wrapped to a negative number on its way into 32
    // bits.
    EXPECT_FALSE(option_int("2147483648", 0, INT32_MAX, &small));
    EXPECT_TRUE(option_int("2147483647", 0, INT32_MAX, &small));
    EXPECT_EQ(small, INT32_MAX);
}

TEST(OptionValue, FractionsRefuseJunkNanAndOverflow)
{
    // A nan compares false with both bounds, so a test for too low or too high alone would let it
    // through. 1e400 is past the range of a double.
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"0.05", true},   {"100", true},   {"0.009", false}, {"nan", false},    {"inf", false},
        {"1e400", false}, {"0.5s", false}, {"", false},      {"100.01", false},
    };
    for (const Case &c : cases) {
        // -1 lies outside 0.01 to 100, so it cannot be mistaken for a value that was taken.
        double value = -1;
        EXPECT_EQ(option_fraction(c.text, 0.01, 100, &value), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(value, -1) << c.text;
        }
    }
}

TEST(OptionValue, EndpointSplitsAtTheLastColon)
{
    // The bracketed host has colons of its own, so only a split at the last one gives port 443,
    // and the brackets stay in the host.
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int32_t port;
    } cases[] = {
        {"127.0.0.1:40000", true, "127.0.0.1", 40000},
        {"*:0", true, "*", 0},
        {"[::1]:443", true, "[::1]", 443},
        {"example.org:65535", true, "example.org", 65535},
        {"host:65536", false, "", -1},
        {"host:", false, "", -1},
        {":80", false, "", -1},
        {"host", false, "", -1},
        {"host:80x", false, "", -1},
    };
    for (const Case &c : cases) {
        // Refused rows expect both outputs untouched: in host:65536 the host part is fine, yet it
        // must not be written once the port fails.
        char host[64] = "";
        int32_t port = -1;
        EXPECT_EQ(option_endpoint(c.text, host, sizeof host, 0, &port), c.ok) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(OptionValue, EndpointHonoursTheLowestPortAndTheHostRoom)
{
    char host[8] = "";
    int32_t port = -1;
    EXPECT_FALSE(option_endpoint("a:0", host, sizeof host, 1, &port)) << "port 0 not allowed";
    EXPECT_TRUE(option_endpoint("1234567:1", host, sizeof host, 1, &port)) << "7 bytes fit 8";
    EXPECT_STREQ(host, "1234567");
    std::string too_long = "12345678:1";
    // Eight characters need nine bytes with the ending zero, so the host is refused rather than
    // cut to fit.
    EXPECT_FALSE(option_endpoint(too_long.c_str(), host, sizeof host, 1, &port));
    EXPECT_STREQ(host, "1234567") << "a refused value leaves the host as it was";
}

} // namespace
