// The shell's ImGui layer: context and backends, the menu bar drawn from the menu resource,
// the Version dialog and the configuration sheet. Main thread only.
#pragma once

struct SDL_Window;
union SDL_Event;

// Creates the ImGui context on the window's current GL context. 1 ok, 0 failed.
int shell_ui_init(SDL_Window *window, void *gl_context);
void shell_ui_shutdown();
// Hands an event to ImGui.
void shell_ui_event(const SDL_Event *e);
// 1 when a UI window holds the keyboard (a text field): accelerators stay quiet then.
int shell_ui_wants_keyboard();
// While the saver hides the cursor, ImGui must not show it again for its own cursor shapes.
void shell_ui_leave_cursor_alone(int on);
// Height of one row of the menu bar in window pixels (known without a frame).
int shell_ui_menu_bar_height();
// Height of the whole menu bar at that window width in window pixels: its entries wrap into
// more rows where one row cannot take them. One row before shell_ui_init.
int shell_ui_menu_bar_height_at(int width);

// Starts the UI frame of a pass and lays out the shell's windows: the menu bar when
// with_menu, the Version dialog and the modeless configuration sheet when open, then the
// windows others registered.
void shell_ui_begin_frame(int with_menu);
// Turns the frame into GL calls (the render device's present calls this before the swap).
void shell_ui_render();
// Ends a frame that is not drawn.
void shell_ui_end_frame();

// Inside a window's Begin/End: 1 when Esc was pressed while this window (the one in front) has
// the focus; it then closes as its Cancel or close box would.
int shell_ui_escape_closes();

// Further windows drawn in every UI frame (the message dialogs), at most 8.
void shell_ui_add_window(void (*draw)(void));

enum ConfigSheetResult { SHEET_OPEN, SHEET_OK, SHEET_CANCEL };
// One frame of the configuration sheet: caption, three page tabs, OK and Cancel. full_window:
// the sheet fills the whole window (Configure mode) instead of being a movable window.
ConfigSheetResult config_sheet_draw(int full_window);
