// session_machine: the state table of the session and the title memory.
#include "client/session_machine.h"

#include <cstdio>

namespace
{

// Decides one tick at a time where the session goes next and leaves the acting to the caller.
// session_machine_step weighs the state's age and the connection's writability, moves state and
// stamp together through session_machine_set, and returns the action that belongs to the move.
// session_title_update compares three values with its memory before it formats a title. The names
// here are indexed by the state's number, so their order must follow the enum.
const char *const state_names[] = {"not connect", "connecting", "established", "attempt login",
                                   "login"};

} // namespace

const char *session_state_name(int32_t state)
{
    if (state < SESSION_NOT_CONNECTED || state > SESSION_LOGGED_IN) return "unknown";
    return state_names[state];
}

void session_machine_set(SessionMachine *m, SessionState state, int64_t now)
{
    m->state = state;
    m->stamp = now;
}

int session_machine_expired(const SessionMachine *m, int64_t now, int64_t seconds)
{
    // Strictly greater: with stamp 100 and 5 seconds, 105 is still in time and 106 has expired.
    return now > m->stamp + seconds;
}

SessionAction session_machine_step(SessionMachine *m, int64_t now, int wants_login, int writable)
{
    switch (m->state) {
    case SESSION_NOT_CONNECTED:
        if (!wants_login) return SESSION_WAIT;
        session_machine_set(m, SESSION_CONNECTING, now);
        return SESSION_CONNECT;
    case SESSION_CONNECTING:
        // Age goes before writability, so a connection that becomes usable only at second 6 still
        // times out.
        if (session_machine_expired(m, now, SESSION_STEP_TIMEOUT)) break;
        if (writable <= 0) return SESSION_WAIT;
        session_machine_set(m, SESSION_ESTABLISHED, now);
        return SESSION_CONNECTED;
    case SESSION_ESTABLISHED:
        if (session_machine_expired(m, now, SESSION_STEP_TIMEOUT)) break;
        session_machine_set(m, SESSION_ATTEMPT_LOGIN, now);
        return SESSION_SEND_LOGIN;
    case SESSION_ATTEMPT_LOGIN:
        if (session_machine_expired(m, now, SESSION_STEP_TIMEOUT)) break;
        // No step leads from here to LoggedIn; the caller must set that state before the time-out.
        return SESSION_WAIT;
    case SESSION_LOGGED_IN:
        // Tested before the keep-alive, so a ping is not asked of a dead connection.
        if (writable <= 0) {
            session_machine_set(m, SESSION_NOT_CONNECTED, now);
            return SESSION_NETWORK_DOWN;
        }
        if (!session_machine_expired(m, now, SESSION_KEEP_ALIVE)) return SESSION_WAIT;
        session_machine_set(m, SESSION_LOGGED_IN, now);
        return SESSION_KEEP_ALIVE_PING;
    }
    // The break of an expired state lands here, and so does a state value outside the enum.
    session_machine_set(m, SESSION_NOT_CONNECTED, now);
    return SESSION_TIME_OUT;
}

int session_title_update(SessionTitle *memory, int32_t state, int32_t users, int32_t incoming,
                         char *title, int size)
{
    if (memory->state == state && memory->users == users && memory->incoming == incoming) return 0;
    snprintf(title, (size_t)size, "%s -%s- user:%d incoming:%d", "Parvela",
             session_state_name(state), users, incoming);
    memory->state = state;
    memory->users = users;
    memory->incoming = incoming;
    return 1;
}
