// The calls the shell makes into parts of the client that are not written yet: the session
// and the message dialogs. later_wiring.cpp holds one stub for each, doing what can be done
// without that part; each is replaced by a call of the real function when the part lands.
// Main thread only.
#pragma once

struct SceneObject;

// Start-up.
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
