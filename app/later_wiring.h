// The calls the shell makes into the client: the session and the message dialogs. The shell
// reaches client/ only through these, so its own files stay free of the client's headers.
// Main thread only.
#pragma once

struct SceneObject;

// Start-up: the message-dialog table, the client's hooks into the shell, the dialogs' window.
int wiring_message_dialogs_create(); // 0: "failed: initialize msgdlg."

// Initialise phase.
int wiring_start_network(); // 0: "Couldn't init network"

// Session.
void wiring_login_request();
void wiring_logout();
int wiring_login_longitude(); // -9999 while not logged in
void wiring_session_tick();
const char *wiring_session_state_name();
int wiring_user_count();
void wiring_refresh_window_title();

// Message dialogs.
void wiring_incoming_command();
void wiring_announce();
void wiring_open_send_dialog(SceneObject *marker);
