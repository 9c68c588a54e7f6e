// A guard in front of the TOML parser of Debian 12 (toml++ 3.3), which does not survive every
// malformed file: its test for non-ASCII whitespace ends in __builtin_unreachable() for most
// code points from U+00A1 to U+0499 (`nickname = é` sends it into undefined behaviour), and
// it asserts (a crash in our builds, which keep assertions) instead of reporting an error on
// a table header such as `[$HOME]` or a brace in an array. The guard lets through the shapes
// a settings file has: blank and comment lines, table headers, and `key = value` lines whose
// value is a one-line string or a bare token (a number, true, false, a date with its T),
// each line maybe ending in a comment. Arrays, inline tables, multi-line strings and anything
// the parser could trip over are refused before it sees them.
#pragma once

#include <cstddef>

// Whether the parser may be given the text. A UTF-8 byte order mark may open it.
bool toml_text_safe(const char *text, size_t size);
// The number (from 1) of the first line the parser may not be given, or 0 when every line
// may be: for a message that points the writer of the file at it.
size_t toml_text_unsafe_line(const char *text, size_t size);
