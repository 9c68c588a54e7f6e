// session_machine: the session's states, their names and time-outs, and the window title's
// memory, as pure functions of their inputs (the session applies what they decide). Any
// thread; no state of its own.
#pragma once

#include <cstdint>

enum SessionState : int32_t {
    SESSION_NOT_CONNECTED = 0,
    SESSION_CONNECTING = 1,
    SESSION_ESTABLISHED = 2,
    SESSION_ATTEMPT_LOGIN = 3,
    SESSION_LOGGED_IN = 4,
};

// Seconds a state may last before it has expired (now > stamp + seconds).
inline constexpr int64_t SESSION_STEP_TIMEOUT = 5;
inline constexpr int64_t SESSION_KEEP_ALIVE = 120;

struct SessionMachine {
    SessionState state;
    int64_t stamp; // wall-clock seconds of the last set-state
};

// What the session must do after a step.
enum SessionAction {
    SESSION_WAIT,            // nothing
    SESSION_CONNECT,         // open the connection (now Connecting)
    SESSION_CONNECTED,       // "Network OK!" (now Established)
    SESSION_SEND_LOGIN,      // VersionCheck and Login (now AttemptLogin)
    SESSION_TIME_OUT,        // close the connection, forget it (now NotConnected)
    SESSION_NETWORK_DOWN,    // "Network down!" (now NotConnected)
    SESSION_KEEP_ALIVE_PING, // VersionCheck (LoggedIn again, new stamp)
};

// The display name of a state ("not connect", "connecting", ...); "unknown" outside them.
const char *session_state_name(int32_t state);

// Sets the state and takes now as its stamp.
void session_machine_set(SessionMachine *m, SessionState state, int64_t now);
// 1 when the state has lasted more than seconds.
int session_machine_expired(const SessionMachine *m, int64_t now, int64_t seconds);
// One tick: wants_login is 1 while the user wants to be logged in, writable the connection's
// qel_conn_writable (0 or less: not usable). Changes the state and says what to do.
SessionAction session_machine_step(SessionMachine *m, int64_t now, int wants_login, int writable);

// The values the window title last showed; all 0 at start, so the first title is written
// only once one of them changes.
struct SessionTitle {
    int32_t state, users, incoming;
};

// When any value differs from the memory: formats "Parvela -<state>- user:%d incoming:%d" into
// title, remembers the values and returns 1. Otherwise returns 0 and leaves title alone.
int session_title_update(SessionTitle *memory, int32_t state, int32_t users, int32_t incoming,
                         char *title, int size);
