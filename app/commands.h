// The command table of the main window: menu items and accelerators by command id, each
// followed by the menu state refresh. Main thread only.
#pragma once

// What the commands need from the rest of the program; set once at start-up. Tests install
// their own. Unset hooks do nothing.
struct CommandHooks {
    void (*close_main_window)();               // as the close box: geometry, quit request
    void (*open_address)(const char *address); // the web site
    void (*reset_viewpoint)();
    void (*login_request)();
    void (*logout)();
    void (*incoming)();
    void (*announce)();
    int (*login_longitude)(); // -9999 while not logged in
    int (*unread_messages)(); // texts in the incoming queue: Exit asks first when any
    void (*toggle_people)();  // View > People
};

void command_set_hooks(const CommandHooks *hooks);

// Runs the command of that id (unknown ids do nothing), then refreshes the menu state.
void command_dispatch(int id);

// The menu state refresh with the current login position.
void command_refresh_menu();

// The command accelerator table 106 gives for the key, or 0: none, or its menu item is gray.
int command_from_key(int virtual_key, unsigned modifiers);
