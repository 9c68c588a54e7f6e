// display_text: received nicknames and texts made safe for the overlay and the dialogs. The
// server's bytes may hold control characters, zero bytes or broken UTF-8; what reaches the
// screen never does. Pure; any thread.
#pragma once

// The character that stands in for anything that cannot be shown.
inline constexpr char DISPLAY_REPLACEMENT = '?';

// Copies length bytes into out (size bytes, size >= 1), always terminated: control
// characters (below 0x20, 0x7F and the C1 range U+0080..U+009F) and every byte that is not
// part of a well-formed UTF-8 sequence become '?'; a character that does not fit whole is
// left out. Never longer than the input. Returns the length written.
int display_text_copy(char *out, int size, const char *bytes, int length);

// The same walk for a name that must be told apart from others (a nickname in the people
// list): a control character is written "\xNN" instead of '?', so that two names differing
// only there stay different and nothing breaks the row. Returns the length written.
int display_text_escape(char *out, int size, const char *bytes, int length);
