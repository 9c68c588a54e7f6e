// Message boxes with the caption "Parvela": blocking until dismissed, owned by the main window
// when it exists. Without a display (and always in the headless mode) the text goes to
// stderr. Main thread only.
#pragma once

inline constexpr const char *MESSAGE_BOX_CAPTION = "Parvela";

// error_icon: start-up and phase failures; 0 for the plain OK box of input checks.
void message_box_show(const char *text, int error_icon);
// The headless mode never opens a box.
void message_box_use_stderr_only(int on);
