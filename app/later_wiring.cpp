// LATER WIRING: stubs for the parts of the client that are not written yet. Each one does
// what the shell can do without that part; replace the body with the real call when the part
// lands, and delete the stub when nothing is left here.
#include "later_wiring.h"

#include "debug_text.h"
#include "settings.h"

// Start-up: the message-dialog table (client/message_dialogs).
int wiring_message_dialogs_create()
{
    return 1;
}

// Initialise: the network (the session's start).
int wiring_start_network()
{
    return 1;
}

// The session (client/session): login position, state, user count, window title.
void wiring_login_request()
{
    debug_text("login request: session not wired yet");
}

void wiring_logout()
{
    debug_text("logout: session not wired yet");
}

int wiring_login_longitude()
{
    return SETTING_UNSET_COORDINATE;
}

void wiring_session_tick() {}

const char *wiring_session_state_name()
{
    return "not connect";
}

int wiring_user_count()
{
    return 0;
}

void wiring_refresh_window_title() {}

// Message dialogs (client/message_dialogs).
void wiring_incoming_command()
{
    debug_text("incoming: not wired yet");
}

void wiring_announce()
{
    debug_text("announce: not wired yet");
}

void wiring_open_send_dialog(SceneObject *)
{
    debug_text("send dialog: not wired yet");
}
