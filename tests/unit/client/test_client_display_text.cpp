// Received nicknames and texts on their way to the screen.
#include "client/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks how display_text_copy cleans a string and fits it into the given room; the helper also
// holds the returned count against the output's real length, and its size must not exceed the
// 256-byte buffer.
std::string shown(const std::string &in, int size = 256)
{
    char out[256];
    int n = display_text_copy(out, size, in.data(), (int)in.size());
    EXPECT_EQ(n, (int)strlen(out));
    return out;
}

// A well-formed control character becomes one question mark, broken UTF-8 one per byte: C2 85
// gives one, E6 9D without its third byte two.
TEST(DisplayText, KeepsPrintableUtf8AndReplacesTheRest)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"alice", "alice"},
        {"Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8c\x8d",
         "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8c\x8d"},
        {"line\nbreak\r\ttab", "line?break??tab"},
        {std::string("zero\0byte", 9), "zero?byte"},
        {"esc\x1b[31mred", "esc?[31mred"},
        {"del\x7f", "del?"},
        {"c1\xc2\x85\xc2\x9f", "c1??"},
        {"lone\x80\xbf", "lone??"},
        {"cut\xe6\x9d", "cut??"},
        {"overlong\xc0\xaf", "overlong??"},
        {"surrogate\xed\xa0\x80", "surrogate???"},
        {"above\xf4\x90\x80\x80", "above????"},
        {"bad\xff\xfe", "bad??"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.in), c.out) << c.out;
}

// The size includes the terminator: "ab" and a two-byte character need 5, so at 4 that character
// is left out whole.
TEST(DisplayText, NeverSplitsACharacterAndAlwaysTerminates)
{
    EXPECT_EQ(shown("ab\xc3\xbc", 4), "ab");
    EXPECT_EQ(shown("ab\xc3\xbc", 5), "ab\xc3\xbc");
    EXPECT_EQ(shown("abc", 1), "");
    EXPECT_EQ(shown("", 8), "");
}

} // namespace
