// The message dialogs on screen: every open entry of the MessageDialogTable as a movable
// ImGui window. Main thread, inside a UI frame (the shell calls it through
// shell_ui_add_window).
#pragma once

void message_dialogs_draw();
// Inside a dialog's window: 1 when Esc should close it (the shell's check of the window in
// front); unset, Esc closes nothing.
void message_dialogs_set_escape_check(int (*closes)(void));
