// Where the last UI item landed on the screen, as a debug line (PARVELA_DEBUG), written only
// when it changes: the GUI tests click menus and buttons by these lines. Main thread, inside a
// UI frame.
#pragma once

void ui_report_item(const char *what, const char *label);
