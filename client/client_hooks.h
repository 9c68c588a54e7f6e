// What the client asks of the application shell: message boxes, the configuration sheet, the
// menu state, the window title, the run mode and the news of a landed message. The shell
// installs them once at start-up; tests install their own. Main thread only.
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
    // Enables the Incoming menu item and redraws the menu bar (the first queued message).
    void (*incoming_menu_enable)(void);
    // 1 when the RunMode is Application (arriving texts then stay off TextLines).
    int (*application_mode)(void);
    // 1 in the saver modes, where saver_hide_texts may keep arriving texts off the screen.
    int (*saver_mode)(void);
    // A message for this user has arrived and is queued (sender's nickname, the text).
    void (*message_landed)(const char *nickname, const char *text);
};

// Copies the table; null (or a null member) answers 0 and does nothing.
void client_hooks_install(const ClientHooks *hooks);

void client_message_box(const char *text);
void client_open_config_sheet();
void client_refresh_menu();
void client_set_window_title(const char *title);
void client_incoming_menu_gray();
void client_incoming_menu_enable();
int client_application_mode();
int client_saver_mode();
void client_message_landed(const char *nickname, const char *text);
