// session_attempt: the lookup and the addresses of one attempt.
#include "client/session_attempt.h"

#include "client/name_resolver.h"

#include "base/debug_text.h"

#include <cstdio>
#include <cstring>

namespace
{

// Why a connect failed at once: the system's words where a system call failed, else what
// the engine's code means here.
const char *connect_failure_words(int code)
{
    switch (code) {
    case QEL_E_CONNECT:
    case QEL_E_SOCKET:
    case QEL_E_SOCKOPT: return qel_os_error_text();
    case QEL_E_FULL:
    case QEL_E_NOMEM: return "the previous connection is still open";
    case QEL_E_TLS: return "TLS cannot start (see the log)";
    default: return "the engine refused the connect";
    }
}

// The connect to the plan's current address; a failure at once is noted for the user.
void start_connect(SessionAttempt *a)
{
    const qel_address_t *address = connect_plan_address(&a->plan);
    char text[QEL_ADDRESS_TEXT_MAX] = "?";
    qel_address_text(address, text, (int)sizeof text);
    debug_text(address->length == 16 ? "session: trying [%s]:%d" : "session: trying %s:%d", text,
               a->server.port);
    a->conn = qel_tcpcontext_connect_address(a->context, address, a->server.port, a->server.host);
    // After a failure at once the null handle stays in conn, and the loop of session_attempt_step
    // reads it as a failed connect in the same pass.
    if (a->conn.conn != nullptr) return;
    char where[SERVER_ENDPOINT_TEXT_SIZE];
    server_endpoint_text(&a->server, where, (int)sizeof where);
    snprintf(a->failure, sizeof a->failure, "cannot connect to %s: %s", where,
             connect_failure_words(qel_errno));
}

// Derives the state from the handle alone, so a connection the engine ended during the heartbeats
// is found failed without any notice. The cleared handle before the first connect reads as failed
// too.
ConnectAttempt attempt_state(const SessionAttempt *a)
{
    if (a->conn.conn == nullptr || !qel_conn_is_valid(a->conn.conn, a->conn.serial))
        return CONNECT_ATTEMPT_FAILED;
    return qel_conn_connected(a->conn.conn, a->conn.serial) == 1 ? CONNECT_ATTEMPT_CONNECTED
                                                                 : CONNECT_ATTEMPT_PENDING;
}

// A connection that gave way to the next address goes now: the context holds one.
void drop_connect(SessionAttempt *a)
{
    if (a->conn.conn != nullptr && qel_conn_is_valid(a->conn.conn, a->conn.serial))
        qel_conn_free(a->conn.conn, 0, 0);
    // Cleared even when the engine had already ended the connection, so that attempt_state never
    // judges the old handle again.
    qel_conn_clear(&a->conn);
}

// The name's answer, once there: the plan of its addresses, or the failure in its words.
bool take_answer(SessionAttempt *a)
{
    NameAnswer answer;
    if (!name_resolver_take(a->server.host, &answer)) return false;
    a->resolving = 0;
    // A positive status is the number of addresses found. In the two failure branches the plan
    // stays the empty one made by session_attempt_begin, and only the words for the user are set.
    if (answer.status > 0) {
        connect_plan_make(&a->plan, answer.addresses, answer.status);
    } else if (answer.status == QEL_E_RESOLVE) {
        snprintf(a->failure, sizeof a->failure, "host not found: %s (port %d)", a->server.host,
                 a->server.port);
    } else {
        snprintf(a->failure, sizeof a->failure, "cannot look up %s (port %d): %s", a->server.host,
                 a->server.port, answer.reason);
    }
    return true;
}

} // namespace

void session_attempt_begin(SessionAttempt *a, tcpcontext *context, const ServerEndpoint *server)
{
    qel_conn_clear(&a->conn);
    a->context = context;
    a->server = *server;
    a->failure[0] = '\0';
    // Emptied before the lookup, so that a failed one cannot go on with the addresses of an
    // earlier attempt.
    connect_plan_make(&a->plan, nullptr, 0);
    qel_address_t literal;
    a->resolving = qel_address_parse(server->host, &literal) != 0;
    if (a->resolving)
        name_resolver_request(server->host);
    else
        connect_plan_make(&a->plan, &literal, 1);
}

SessionAttemptStatus session_attempt_step(SessionAttempt *a, int32_t now_ms)
{
    // An attempt that is over has a null context and reports WORKING, which keeps FAILED from
    // coming twice.
    if (a->context == nullptr) return SESSION_ATTEMPT_WORKING;
    if (a->resolving && !take_answer(a)) return SESSION_ATTEMPT_WORKING;
    // After NEXT the plan is asked again at once, so an address that fails immediately does not
    // cost a whole pass. The loop ends only with WAIT or DONE.
    for (;;) {
        switch (connect_plan_step(&a->plan, attempt_state(a), now_ms)) {
        case CONNECT_PLAN_WAIT: return SESSION_ATTEMPT_WORKING;
        case CONNECT_PLAN_NEXT:
            drop_connect(a);
            start_connect(a);
            break;
        case CONNECT_PLAN_DONE:
            drop_connect(a);
            a->context = nullptr;
            return SESSION_ATTEMPT_FAILED;
        }
    }
}

// Replaces the words only; the move to the next address comes from session_attempt_step, once the
// handle is no longer valid.
void session_attempt_refused(SessionAttempt *a)
{
    char where[SERVER_ENDPOINT_TEXT_SIZE];
    server_endpoint_text(&a->server, where, (int)sizeof where);
    snprintf(a->failure, sizeof a->failure, "connection refused by %s", where);
}

void session_attempt_end(SessionAttempt *a)
{
    // The handle is cleared but not freed, since the session closes the connection; failure stays
    // readable.
    a->context = nullptr;
    a->resolving = 0;
    qel_conn_clear(&a->conn);
}

int session_attempt_resolving(const SessionAttempt *a)
{
    return a->context != nullptr && a->resolving;
}
