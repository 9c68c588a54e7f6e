// session_attempt: one attempt of the session to reach its server: the name looked up off the
// main thread (name_resolver, so a slow name server never stops the frames), the addresses
// tried in turn (connect_plan), and what the attempt met when it failed before a connection
// was made, in the words of the resolver or the socket. Main thread only.
#pragma once

#include "client/connect_plan.h"
#include "client/server_endpoint.h"
#include "engine/include/qel.h"

#include <cstdint>

inline constexpr int SESSION_ATTEMPT_FAILURE_SIZE = 512; // any host name with the words

struct SessionAttempt {
    tcpcontext *context; // null: no attempt
    ServerEndpoint server;
    int resolving; // the name's addresses are awaited
    ConnectPlan plan;
    conn_t conn;                                // the connection in flight (or the null handle)
    char failure[SESSION_ATTEMPT_FAILURE_SIZE]; // what the last address met; empty: nothing said
};

enum SessionAttemptStatus {
    SESSION_ATTEMPT_WORKING, // resolving, connecting, or connected (conn)
    SESSION_ATTEMPT_FAILED,  // the name or every address failed: failure says why (may be empty)
};

// Starts an attempt on the context: a literal address is tried at once, a name is handed to
// the resolver. Drops an attempt still in flight.
void session_attempt_begin(SessionAttempt *a, tcpcontext *context, const ServerEndpoint *server);
// After the heartbeats of a pass: takes the name's answer, moves to the next address when
// the one in flight failed or its head start is over. FAILED comes once (then the attempt is
// over: context null).
SessionAttemptStatus session_attempt_step(SessionAttempt *a, int32_t now_ms);
// The attempt's connection ended with notice before it was made (the closewatcher).
void session_attempt_refused(SessionAttempt *a);
// Ends the attempt (a time-out, a logout): its connection is the session's to close; a lookup
// still running goes on, so that its late answer serves the next attempt.
void session_attempt_end(SessionAttempt *a);
// 1 while the attempt waits for the name server.
int session_attempt_resolving(const SessionAttempt *a);
