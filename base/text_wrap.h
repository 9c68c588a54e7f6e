// text_wrap: a text cut into lines of a given width in characters, at a space or after a
// slash where one falls inside the line, so that a long path breaks between its folders and
// a notice fits the window instead of running off its edge. Pure; any thread.
#pragma once

// The length in bytes of the first line of text: at most columns characters (a broken UTF-8
// byte counts as one) and at most max_bytes bytes, and at least one character while any is
// left. *next gets the offset where the following line starts (after the space broken at).
int text_wrap_line(const char *text, int columns, int max_bytes, int *next);
