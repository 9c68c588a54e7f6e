// Command-line values are taken whole or not at all: a value read in part ("12x" as 12, a
// port cut off an address) would start a server on something nobody asked for.
#include "base/option_value.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(OptionValue, NumbersWholeAndWithinBounds)
{
    struct Case {
        const char *text;
        int rc;
        long long value;
    } cases[] = {
        {"0", 0, 0},     {"-5", 0, -5},
        {"100", 0, 100}, {"101", -1, 7}, // above the bound
        {"-6", -1, 7},                   // below it
        {"12x", -1, 7},  {"1.5", -1, 7},
        {"", -1, 7},     {"99999999999999999999", -1, 7}, // past long long: not clamped into range
    };
    for (const Case &c : cases) {
        long long value = 7;
        EXPECT_EQ(option_number(c.text, -5, 100, &value), c.rc) << c.text;
        EXPECT_EQ(value, c.value) << c.text << ": untouched unless taken";
    }
    long long value = 7;
    EXPECT_EQ(option_number(nullptr, 0, 1, &value), -1) << "a missing value";
    int32_t small = 3;
    EXPECT_EQ(option_int("2147483648", 0, INT32_MAX, &small), -1);
    EXPECT_EQ(option_int("2147483647", 0, INT32_MAX, &small), 0);
    EXPECT_EQ(small, INT32_MAX);
}

TEST(OptionValue, FractionsRefuseJunkNanAndOverflow)
{
    struct Case {
        const char *text;
        int rc;
    } cases[] = {
        {"0.05", 0},   {"100", 0},   {"0.009", -1}, {"nan", -1},    {"inf", -1},
        {"1e400", -1}, {"0.5s", -1}, {"", -1},      {"100.01", -1},
    };
    for (const Case &c : cases) {
        double value = -1;
        EXPECT_EQ(option_fraction(c.text, 0.01, 100, &value), c.rc) << c.text;
        if (c.rc != 0) {
            EXPECT_EQ(value, -1) << c.text;
        }
    }
}

TEST(OptionValue, EndpointSplitsAtTheLastColon)
{
    struct Case {
        const char *text;
        int rc;
        const char *host;
        int32_t port;
    } cases[] = {
        {"127.0.0.1:40000", 0, "127.0.0.1", 40000},
        {"*:0", 0, "*", 0},
        {"[::1]:443", 0, "[::1]", 443},
        {"example.org:65535", 0, "example.org", 65535},
        {"host:65536", -1, "", -1},
        {"host:", -1, "", -1},
        {":80", -1, "", -1},
        {"host", -1, "", -1},
        {"host:80x", -1, "", -1},
    };
    for (const Case &c : cases) {
        char host[64] = "";
        int32_t port = -1;
        EXPECT_EQ(option_endpoint(c.text, host, sizeof host, 0, &port), c.rc) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(OptionValue, EndpointHonoursTheLowestPortAndTheHostRoom)
{
    char host[8] = "";
    int32_t port = -1;
    EXPECT_EQ(option_endpoint("a:0", host, sizeof host, 1, &port), -1) << "port 0 not allowed";
    EXPECT_EQ(option_endpoint("1234567:1", host, sizeof host, 1, &port), 0) << "7 bytes fit 8";
    EXPECT_STREQ(host, "1234567");
    std::string too_long = "12345678:1";
    EXPECT_EQ(option_endpoint(too_long.c_str(), host, sizeof host, 1, &port), -1);
    EXPECT_STREQ(host, "1234567") << "a refused value leaves the host as it was";
}

} // namespace
