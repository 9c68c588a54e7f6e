// Where a UI item landed on the screen, as a debug line (PARVELA_DEBUG), written only when it
// changes: the GUI tests click menus and buttons by these lines. Main thread.
#pragma once

// "<what> <label> at x0,y0 x1,y1" once per change of the rectangle of that item. The UI
// adapters read the rectangle from their toolkit and call this.
void ui_debug_report(const char *what, const char *label, int x0, int y0, int x1, int y1);

// The adapters' call for the item just drawn (an ImGui item in our program); implemented by
// the program's UI adapter, so every window of it reports the same way.
void ui_report_item(const char *what, const char *label);
