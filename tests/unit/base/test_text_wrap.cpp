// Lines of a notice: broken between words and after a path's slashes, never inside a UTF-8
// character, and always at least one character long.
#include "base/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Walks a text with text_wrap_line and compares the collected lines with a table. Each call
// returns the line's length in bytes and, through next, how far to move on. The two differ where
// the break drops a space: "abcde fgh" at 5 columns gives length 5 and next 6, so the second line
// starts at "f".
std::vector<std::string> wrapped(const char *text, int columns, int max_bytes = 1000)
{
    std::vector<std::string> lines;
    for (const char *at = text; *at;) {
        int next = 0, n = text_wrap_line(at, columns, max_bytes, &next);
        lines.emplace_back(at, (size_t)n);
        // The line is stored before this check, so a call that does not advance still shows up in
        // the compared list.
        if (next <= 0) break; // would never end
        at += next;
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(TextWrap, LinesOfAWidth)
{
    const struct {
        const char *name, *text;
        int columns, max_bytes;
        Lines expected;
    } cases[] = {
        {"fits", "short text", 20, 1000, {"short text"}},
        {"at the last space", "one two three four", 10, 1000, {"one two", "three four"}},
        {"a space just past a full line", "abcde fgh", 5, 1000, {"abcde", "fgh"}},
        {"a path after its slashes",
         "in /home/user/.local/share/parvela (Read-only)",
         16,
         1000,
         {"in /home/user/", ".local/share/", "parvela", "(Read-only)"}},
        {"no break: cut where full", "abcdefghij", 4, 1000, {"abcd", "efgh", "ij"}},
        {"characters, not bytes",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         3,
         1000,
         {"\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        {"the byte limit keeps characters whole",
         "\xc3\xa9\xc3\xa9\xc3\xa9",
         10,
         5,
         {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        {"a width of zero still moves on", "ab", 0, 1000, {"a", "b"}},
    };
    // The byte-limit row: three two-byte characters with a limit of 5 break after 4 bytes, as the
    // third would reach 6.
    for (const auto &c : cases)
        EXPECT_EQ(wrapped(c.text, c.columns, c.max_bytes), c.expected) << c.name;
}

} // namespace
