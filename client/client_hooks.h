// What the client's session and dialogs ask of the application shell: message boxes, the
// configuration sheet, the menu state and the window title. The shell installs them once at
// start-up; tests install their own. Main thread only.
#pragma once

struct ClientHooks {
    // The plain OK box (caption "Parvela") of an input request.
    void (*message_box)(const char *text);
    // Opens the configuration sheet modeless unless it is already open.
    void (*open_config_sheet)(void);
    // The menu state refresh (Login/Logout follow the login position).
    void (*refresh_menu)(void);
    void (*set_window_title)(const char *title);
    // Grays the Incoming menu item and redraws the menu bar (the last message was opened).
    void (*incoming_menu_gray)(void);
};

// Copies the table; null (or a null member) does nothing.
void client_hooks_install(const ClientHooks *hooks);

void client_message_box(const char *text);
void client_open_config_sheet();
void client_refresh_menu();
void client_set_window_title(const char *title);
void client_incoming_menu_gray();
