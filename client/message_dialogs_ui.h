// The message dialogs on screen: every open entry of the MessageDialogTable as a movable
// ImGui window. Main thread, inside a UI frame (the shell calls it through
// shell_ui_add_window).
#pragma once

void message_dialogs_draw();
