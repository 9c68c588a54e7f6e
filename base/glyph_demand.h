// glyph_demand: every character outside ASCII that the program has been given to show or
// edit (texts and nicknames from the network, typed and pasted text, settings). The font
// atlas draws its glyphs on demand from this set instead of holding whole scripts it may never
// need (CJK alone has tens of thousands). Any thread; the set only grows.
#pragma once

#include <cstdint>
#include <vector>

// Adds the characters of length bytes of UTF-8; broken sequences, controls and U+FFFD are
// left out (the font shows its "?" for them). Returns how many were new.
int glyph_demand_add_text(const char *text, int length);
// Adds one character (a typed one); 1 when it was new.
int glyph_demand_add_code_point(uint32_t code_point);
// Grows by one whenever the set does: a reader compares it with the one it last saw.
uint64_t glyph_demand_generation();
// The set in ascending order.
std::vector<uint32_t> glyph_demand_code_points();
// Forgets the set (tests).
void glyph_demand_reset();

// Code points as ranges (first, last, ..., 0) in ascending order, the form a font atlas takes:
// base (pairs, 0-terminated) and the code points, with neighbours and overlaps joined.
std::vector<uint32_t> glyph_ranges_join(const uint32_t *base, const std::vector<uint32_t> &points);
