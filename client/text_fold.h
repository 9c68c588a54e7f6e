// text_fold: text made comparable without letter case, for searching names in any script:
// the letters of Latin, Greek, Cyrillic and Armenian that have two cases fold to the small
// one; scripts without case pass as they are. Pure; any thread.
#pragma once

#include <string>

// The folded form of a UTF-8 text (broken sequences pass byte by byte).
std::string text_fold(const char *text);
// True when `haystack` (already folded) holds the folded query; an empty query is held by all.
bool text_fold_contains(const std::string &haystack, const std::string &folded_query);
