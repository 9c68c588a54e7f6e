// What user markers and message flights ask of the application shell: the run mode, the send
// request, the Incoming menu item, whether texts may show, and the news of a landed message. The
// shell installs them once at start-up; main thread only.
#pragma once

struct MarkerHooks {
    // 1 when the RunMode is Application (arriving texts then stay off TextLines).
    int (*application_mode)(void);
    // 1 while the send request waits for the user to pick a marker (the selected one blinks).
    int (*send_request)(void);
    // Enables the Incoming menu item and redraws the menu bar (the first queued message).
    void (*incoming_menu_enable)(void);
    // 1 when arriving texts must stay off the screen (the saver on a shared screen).
    int (*hide_message_texts)(void);
    // A message for this user has landed and is queued (sender's nickname, the text).
    void (*message_landed)(const char *nickname, const char *text);
};

// Copies the table; null (or a null member) answers 0 and does nothing.
void marker_hooks_install(const MarkerHooks *hooks);

int marker_application_mode();
int marker_send_request();
void marker_incoming_menu_enable();
int marker_hide_message_texts();
void marker_message_landed(const char *nickname, const char *text);
