// Notices for the user: what went wrong that the user must hear of once and on screen (an
// unreadable settings file, a message log that cannot be written, a full incoming queue).
// Any layer posts; the shell shows them (on the globe's text lines, in Configure mode as a
// message box, without a window on stderr). Main thread only.
#pragma once

// Room for a notice that names a file and its folder in full.
inline constexpr int USER_NOTICE_SIZE = 512;
inline constexpr int USER_NOTICE_CAPACITY = 8;

// Queues a notice (cut to fit); a full queue drops it with a debug text.
void user_notice_post(const char *text);
// The oldest waiting notice into out (size bytes); 1, or 0 when none waits.
int user_notice_take(char *out, int size);
