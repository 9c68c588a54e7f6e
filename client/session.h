// session: the client's one connection to the server and the state machine that drives it
// (connect, log in, keep alive, reconnect), the login position, the own user id, the user
// count and the window title. Main thread only; the engine runs inside session_tick.
#pragma once

#include "client/server_endpoint.h"
#include "client/session_machine.h"
#include "engine/include/qel.h"

#include <cstdint>

// The context of the client's connection (one connection, plain stream).
inline constexpr int SESSION_RECV_BUFFER = 65536;
inline constexpr int SESSION_SEND_BUFFER = 2048;
inline constexpr int32_t SESSION_IDLE_TIMEOUT = 315360000; // ten years: in effect none
inline constexpr int SESSION_PROBLEM_SIZE = 160;

// The session's clocks; tests install their own so no test sleeps through a time-out.
struct SessionClock {
    int64_t (*now_seconds)(void); // wall clock, whole seconds
    int32_t (*tick_ms)(void);     // milliseconds since the system started (wraps)
};
// Null restores the system's clocks.
void session_set_clock(const SessionClock *clock);
int64_t session_now();

// Initialises the engine (its result is not checked), creates the client context with the
// receive dispatcher on bin16 records, and sets NotConnected. 1, or 0 when the context
// cannot be made ("Couldn't init network").
int session_start_network();
// Destroys the context and forgets the session (tests, and a clean end of a benchmark). Not
// from inside a heartbeat.
void session_stop_network();

// Login: with both coordinate settings set, takes them as the login position (the next tick
// connects); otherwise asks for them in a message box and opens the configuration sheet.
void session_login_request();
// Closes the connection, clears the login position (no reconnection), removes every user
// marker, user count 0, menu refresh. Also the answer to a failed LoginResult.
void session_logout();

// One Running pass: heartbeats while received records keep coming, up to the record budget
// of a pass (record_budget.h), then the attempt's lookup and addresses (a name is looked up
// on a worker thread, so the pass never waits for a name server), then the state machine.
void session_tick();

// Readers and the dispatcher's writers.
SessionState session_state();
const char *session_state_display_name();
int32_t session_login_longitude(); // SETTING_UNSET_COORDINATE: not wanted
conn_t session_connection();
uint32_t session_own_user_id();
int32_t session_user_count();
void session_add_users(int32_t delta);
// LoginResult 0: LoggedIn with a new stamp and the own user id (the last problem is gone).
void session_login_accepted(uint32_t user_id);
// LoginResult other than 0: the logout (no more attempts), the reason kept as the problem
// ("login refused: nickname", "...: position", "...: server full" or the number) and shown in
// a message box.
void session_login_refused(int32_t result);
// What the last attempt met, for the status line: "host not found: ...", "cannot look up
// ...: <the resolver's words>", "cannot connect to ...: <the socket's words>", "connection
// refused by ...", "no answer from ...", "login refused: ..."; empty while none (cleared by a
// login request and by a successful login).
const char *session_problem();
// The server the settings name: the host field (a name, an IPv4 address, an IPv6 address
// bare or in brackets, "[2001:db8::1]:40000" with a port of its own) and the port setting.
ServerEndpoint session_server_endpoint();

// Writes "Parvela -<state>- user:%d incoming:%d" into the window title when one of the three
// values changed since the last time.
void session_refresh_title();
