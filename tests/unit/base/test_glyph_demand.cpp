// The characters asked to show: what counts, what is left out, and the ranges the atlas gets.
#include "base/glyph_demand.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks the set of characters gathered from text and typed input, and the joining of such
// characters with a base list into ranges. The set is shared by the whole process, so tests reset
// it before adding, and its generation number tells whether anything new has come in since it was
// last read. glyph_ranges_join is handed its points directly.
struct TextCase {
    const char *name;
    std::string text;
    std::vector<uint32_t> wanted;
};

TEST(GlyphDemand, KeepsEveryShownCharacterAndNothingElse)
{
    const TextCase cases[] = {
        {"ascii draws from the base font", "hello, world", {}},
        {"two-byte", "caf\xc3\xa9", {0xE9}},
        {"CJK and Hangul", "\xe4\xbd\xa0\xed\x95\x9c", {0x4F60, 0xD55C}},
        {"past U+FFFF", "\xf0\x9f\x98\x80!", {0x1F600}},
        {"repeats once, in order", "\xe4\xbd\xa0\xc3\xa9\xe4\xbd\xa0", {0xE9, 0x4F60}},
        {"broken sequences skipped, the rest kept", "\xe4\xbd \xff\xc3\xa9\xf0\x9f", {0xE9}},
        {"C1 controls, U+FFFD and surrogates left out", "\xc2\x85\xef\xbf\xbd\xed\xa0\x80", {}},
        {"an embedded zero is a byte like others",
         std::string("\xc3\xa9\0\xc3\xb6", 5),
         {0xE9, 0xF6}},
    };
    for (const TextCase &c : cases) {
        glyph_demand_reset();
        // Read after the reset, so that a change made by the reset itself is not taken for one
        // made by the text.
        uint64_t before = glyph_demand_generation();
        // The result counts new characters, not characters read: the row that repeats U+4F60 shows
        // three and adds two.
        int added = glyph_demand_add_text(c.text.data(), (int)c.text.size());
        EXPECT_EQ(glyph_demand_code_points(), c.wanted) << c.name;
        EXPECT_EQ(added, (int)c.wanted.size()) << c.name;
        EXPECT_EQ(glyph_demand_generation() != before, !c.wanted.empty()) << c.name;
    }
}

TEST(GlyphDemand, TypedCharactersAndTheGeneration)
{
    glyph_demand_reset();
    EXPECT_EQ(glyph_demand_add_code_point(0x1F44B), 1);
    uint64_t seen = glyph_demand_generation();
    EXPECT_EQ(glyph_demand_add_code_point(0x1F44B), 0); // known: no rebuild asked
    // These four bytes are U+1F44B in UTF-8: text and typed characters must meet in the same set.
    EXPECT_EQ(glyph_demand_add_text("\xf0\x9f\x91\x8b", 4), 0);
    EXPECT_EQ(glyph_demand_generation(), seen);
    // One value of each refused kind: ASCII, a C1 control, a surrogate, the replacement character
    // and a number past U+10FFFF.
    for (uint32_t bad : {0x41u, 0x9Fu, 0xD800u, 0xFFFDu, 0x110000u})
        EXPECT_EQ(glyph_demand_add_code_point(bad), 0) << std::hex << bad;
    EXPECT_EQ(glyph_demand_code_points(), std::vector<uint32_t>{0x1F44B});
}

TEST(GlyphRanges, JoinsBaseAndPointsIntoSortedRanges)
{
    // Ranges are pairs of first and last character, both included, and a zero ends the list. A
    // single point becomes a pair of equal values.
    const uint32_t base[] = {0x20, 0x7E, 0x400, 0x4FF, 0};
    struct Case {
        std::vector<uint32_t> points, ranges;
    } cases[] = {
        {{}, {0x20, 0x7E, 0x400, 0x4FF, 0}},
        {{0x1F600}, {0x20, 0x7E, 0x400, 0x4FF, 0x1F600, 0x1F600, 0}},
        {{0x7F, 0x3FF}, {0x20, 0x7F, 0x3FF, 0x4FF, 0}}, // neighbours widen a range
        {{0x410, 0x4F60, 0x4F61}, {0x20, 0x7E, 0x400, 0x4FF, 0x4F60, 0x4F61, 0}},
        {{0x10}, {0x10, 0x10, 0x20, 0x7E, 0x400, 0x4FF, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(glyph_ranges_join(base, c.points), c.ranges);
    EXPECT_EQ(glyph_ranges_join(nullptr, {0xE9}), (std::vector<uint32_t>{0xE9, 0xE9, 0}));
    // 0x7F fills the one-character hole between 0x7E and 0x80, so both ranges must merge into one.
    const uint32_t gap[] = {0x20, 0x7E, 0x80, 0xFF, 0};
    EXPECT_EQ(glyph_ranges_join(gap, {0x7F}), (std::vector<uint32_t>{0x20, 0xFF, 0}));
}

} // namespace
