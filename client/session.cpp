// session: the state machine's effects on the engine, the settings and the shell.
#include "client/session.h"

#include "client/client_hooks.h"
#include "client/conversations.h"
#include "client/incoming_queue.h"
#include "client/name_resolver.h"
#include "client/people_list.h"
#include "client/receive_dispatcher.h"
#include "client/record_budget.h"
#include "client/session_attempt.h"
#include "client/session_tls.h"
#include "protocol/send.h"

#include "base/debug_text.h"
#include "base/settings.h"

#include "scene/scene_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

struct Session {
    SessionMachine machine;
    tcpcontext *context;
    conn_t conn;
    int32_t login_longitude, login_latitude; // millionths of a degree
    uint32_t own_user_id;
    int32_t user_count;
    SessionTitle title;
    char problem[SESSION_PROBLEM_SIZE]; // what the last attempt met; empty when none
    int closed;                         // this attempt's connection ended before its time-out
    SessionAttempt attempt;             // the lookup and addresses of the attempt in Connecting
};

// What the session is before the first connection and after every stop.
const Session session_unconnected = {{SESSION_NOT_CONNECTED, 0},
                                     nullptr,
                                     {nullptr, 0},
                                     SETTING_UNSET_COORDINATE,
                                     SETTING_UNSET_COORDINATE,
                                     0,
                                     0,
                                     {0, 0, 0},
                                     "",
                                     0,
                                     {}};

Session session = session_unconnected;

int64_t system_now_seconds()
{
    return (int64_t)time(nullptr);
}

// Milliseconds of the monotonic clock cut to 32 bits, so the value wraps about every 49.7 days and
// can be negative: 3000000 seconds of uptime give 3000000000 ms, sent as -1294967296. The unsigned
// steps make the cut well defined.
int32_t system_tick_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return (int32_t)(uint32_t)ms;
}

const SessionClock system_clock = {system_now_seconds, system_tick_ms};
// A copy of the active clock; session_set_clock swaps it and a null argument brings the system
// clock back. It lies outside Session, so stopping the network leaves it in place.
SessionClock clock_in_use = system_clock;

// The records of this pass: the engine hands the dispatcher every complete record of the
// connection while the budget lasts (the parse loop stops at a 0).
RecordBudget budget = {RECORD_BUDGET_RECORDS, RECORD_BUDGET_MS, 0, 0};

int budgeted_dispatcher(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    int rc = receive_dispatcher(conn, serial, payload, length);
    if (rc < 0) return rc;
    return record_budget_take(&budget, clock_in_use.tick_ms());
}

// One heartbeat reads at most one chunk of the socket; while records keep coming and the
// budget lasts, more heartbeats follow in the same pass.
constexpr int HEARTBEATS_PER_PASS = 16;

void heartbeats()
{
    record_budget_start(&budget, RECORD_BUDGET_RECORDS, RECORD_BUDGET_MS, clock_in_use.tick_ms());
    for (int i = 0; i < HEARTBEATS_PER_PASS; i++) {
        int32_t before = budget.taken;
        qel_heartbeat();
        if (budget.taken == before || !record_budget_left(&budget, clock_in_use.tick_ms())) break;
    }
}

int wants_login()
{
    return session.login_longitude != SETTING_UNSET_COORDINATE;
}

void forget_connection()
{
    qel_conn_close(session.conn.conn, session.conn.serial);
    qel_conn_clear(&session.conn);
    session_attempt_end(&session.attempt);
}

void send_version_check()
{
    protocol_send_version_check(session.conn, PROTOCOL_VERSION, PROTOCOL_STAMP,
                                clock_in_use.tick_ms(), PROTOCOL_PING_CONSTANT);
}

// A nickname longer than a Login carries (an old settings file's) cannot be sent; the attempt
// then ends by the time-out, which would blame the server.
int nickname_unsendable()
{
    return strlen(setting_text(Setting::nickname)) > (size_t)PROTOCOL_NICKNAME_MAX;
}

void send_login()
{
    const char *nickname = setting_text(Setting::nickname);
    if (nickname_unsendable()) {
        snprintf(session.problem, sizeof session.problem,
                 "nickname over %d bytes: no login sent; shorten it in Config",
                 PROTOCOL_NICKNAME_MAX);
        debug_text("session: %s", session.problem);
    }
    protocol_send_login(session.conn, nickname, (int)strlen(nickname), session.login_longitude,
                        session.login_latitude, setting_number(Setting::color_r) & 0xFF,
                        setting_number(Setting::color_g) & 0xFF,
                        setting_number(Setting::color_b) & 0xFF);
}

void set_problem(const char *format, ...) __attribute__((format(printf, 1, 2)));
void set_problem(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(session.problem, sizeof session.problem, format, args);
    va_end(args);
    debug_text("session: %s", session.problem);
}

// "host:port" of the server, "[address]:port" for an IPv6 address.
const char *server_text()
{
    static char text[SERVER_ENDPOINT_TEXT_SIZE];
    ServerEndpoint server = session_server_endpoint();
    server_endpoint_text(&server, text, (int)sizeof text);
    return text;
}

// The closewatcher: the session's own connection ended before the state machine noticed.
void connection_closed(qel_conn *conn, uint32_t serial, int reason)
{
    if (conn != session.conn.conn || serial != session.conn.serial) return;
    switch (session.machine.state) {
    // One address refused: the attempt may still have others, and tells once it has none.
    case SESSION_CONNECTING: session_attempt_refused(&session.attempt); return;
    case SESSION_LOGGED_IN: set_problem("connection to %s lost", server_text()); break;
    default:
        // The server gave up on a login that could not be sent; the nickname is the cause.
        if (session.machine.state == SESSION_ATTEMPT_LOGIN && nickname_unsendable()) break;
        if (reason == QEL_CLOSE_PROTOCOL)
            set_problem("the server %s sent what this client cannot read", server_text());
        else
            set_problem("the server %s closed the connection", server_text());
        break;
    }
    session.closed = 1;
}

void note_time_out(SessionState before)
{
    if (session.closed) return; // what closed it says more than the time-out that followed
    if (before == SESSION_ATTEMPT_LOGIN && nickname_unsendable()) return;
    ServerEndpoint server = session_server_endpoint();
    if (session_attempt_resolving(&session.attempt))
        set_problem("no answer from the name server for %s (port %d)", server.host, server.port);
    else if (before == SESSION_ATTEMPT_LOGIN)
        set_problem("no answer to the login from %s", server_text());
    else
        set_problem("no answer from %s", server_text());
}

// Both of the session's contexts (plain and TLS) hand records to the dispatcher by budget, say
// how a connection ended, and wipe what passed through them (the announce password).
void configure_context(tcpcontext *context)
{
    qel_tcpcontext_set_conn_parser(context, qel_protocol_parser_bin16, budgeted_dispatcher);
    qel_tcpcontext_set_parse_iterations(context, RECORD_BUDGET_RECORDS);
    qel_tcpcontext_set_watchers(context, nullptr, connection_closed);
    qel_tcpcontext_set_wipe_received(context, 1);
    qel_tcpcontext_set_wipe_sent(context, 1);
}

// The attempt's lookup and addresses; a failure before any connection was made is the
// attempt's problem, which its time-out must not call "no answer".
void step_attempt()
{
    if (session.machine.state != SESSION_CONNECTING) return;
    int was_resolving = session_attempt_resolving(&session.attempt);
    SessionAttemptStatus status = session_attempt_step(&session.attempt, clock_in_use.tick_ms());
    session.conn = session.attempt.conn;
    // A slow name server must not eat the connect's own step: a lookup that took 4.9 s would
    // leave a tenth of a second for the server to answer, and then blame the server.
    if (was_resolving && !session_attempt_resolving(&session.attempt))
        session_machine_set(&session.machine, SESSION_CONNECTING, session_now());
    if (status != SESSION_ATTEMPT_FAILED || !session.attempt.failure[0]) return;
    session.closed = 1;
    set_problem("%s", session.attempt.failure);
}

// Every new attempt starts from an empty globe: the server announces every user again after
// the login, and markers of users who left while the connection was down would stay forever.
void connect_to_server()
{
    ServerEndpoint server;
    int well_formed =
        server_endpoint_parse(setting_text(Setting::host), setting_number(Setting::port), &server);
    session.closed = 0;
    qel_conn_clear(&session.conn);
    session_attempt_end(&session.attempt);
    conversations_follow_server(server.host, server.port);
    // Without a context TLS could not be set up; session_tls_check says why and stops.
    tcpcontext *context =
        well_formed ? session_tls_context(session.context, server.host, server.port) : nullptr;
    if (context != nullptr) {
        configure_context(context); // the TLS context is made on first use
        session_attempt_begin(&session.attempt, context, &server);
        step_attempt();
    } else if (!well_formed) {
        session.closed = 1; // the time-out that ends this attempt must not say "no answer"
        set_problem("no server address in \"%s\"", server.host);
    }
    client_refresh_menu();
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    people_clear();
    session.user_count = 0;
}

} // namespace

void session_set_clock(const SessionClock *clock)
{
    clock_in_use = clock ? *clock : system_clock;
}

int64_t session_now()
{
    return clock_in_use.now_seconds();
}

int session_start_network()
{
    qel_initialize();
    if (!session.context) {
        session.context =
            qel_tcpcontext_create(0, nullptr, 0, 1, SESSION_RECV_BUFFER, SESSION_SEND_BUFFER,
                                  SESSION_IDLE_TIMEOUT, 0, 0, 1, 0, 0);
        if (!session.context) return 0;
    }
    configure_context(session.context);
    qel_conn_clear(&session.conn);
    session_machine_set(&session.machine, SESSION_NOT_CONNECTED, session_now());
    return 1;
}

void session_stop_network()
{
    session_tls_stop();
    name_resolver_reset();
    if (session.context) qel_tcpcontext_destroy(session.context);
    session = session_unconnected;
}

void session_login_request()
{
    int32_t longitude = setting_number(Setting::longitude),
            latitude = setting_number(Setting::latitude);
    if (longitude != SETTING_UNSET_COORDINATE && latitude != SETTING_UNSET_COORDINATE) {
        session.login_longitude = longitude;
        session.login_latitude = latitude;
        session.problem[0] = '\0';
        debug_text("My= %d,%d", longitude, latitude);
        return;
    }
    client_message_box("Please input the latitude and longitude in which you live.");
    client_open_config_sheet();
}

void session_logout()
{
    forget_connection();
    name_resolver_reset();                         // nobody waits for the lookup any more
    session.machine.state = SESSION_NOT_CONNECTED; // the stamp stays
    session.login_longitude = SETTING_UNSET_COORDINATE;
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    people_clear();
    session.user_count = 0;
    client_refresh_menu();
}

void session_tick()
{
    heartbeats();
    if (!session.context) return;
    char tls_problem[SESSION_PROBLEM_SIZE];
    switch (session_tls_check(session.conn, tls_problem, (int)sizeof tls_problem)) {
    case SESSION_TLS_GOING_ON: break;
    case SESSION_TLS_STOP: // refused, the user told: no retry, no plain
        session_logout();
        return;
    case SESSION_TLS_FAILED: // as a plain attempt's close: said, and tried again on schedule
        session.closed = 1;
        set_problem("%s", tls_problem);
        break;
    }
    step_attempt();
    int writable = qel_conn_writable(session.conn.conn, session.conn.serial);
    SessionState before = session.machine.state;
    switch (session_machine_step(&session.machine, session_now(), wants_login(), writable)) {
    case SESSION_WAIT: break;
    case SESSION_CONNECT: connect_to_server(); break;
    case SESSION_CONNECTED:
        debug_text("Network OK!");
        session_tls_connected(session.conn);
        break;
    case SESSION_SEND_LOGIN:
        debug_text("Sending login");
        debug_text("sending ping");
        send_version_check();
        send_login();
        break;
    case SESSION_TIME_OUT:
        note_time_out(before);
        forget_connection();
        break;
    case SESSION_NETWORK_DOWN:
        // A connection that is still open (its send buffer full) would hold the context's
        // only connection and keep every reconnection from starting.
        debug_text("Network down!");
        if (!session.problem[0]) set_problem("connection to %s lost", server_text());
        forget_connection();
        break;
    case SESSION_KEEP_ALIVE_PING:
        debug_text("sending ping");
        send_version_check();
        break;
    }
}

SessionState session_state()
{
    return session.machine.state;
}

const char *session_state_display_name()
{
    return session_state_name(session.machine.state);
}

int32_t session_login_longitude()
{
    return session.login_longitude;
}

conn_t session_connection()
{
    return session.conn;
}

uint32_t session_own_user_id()
{
    return session.own_user_id;
}

int32_t session_user_count()
{
    return session.user_count;
}

void session_add_users(int32_t delta)
{
    session.user_count += delta;
}

void session_login_accepted(uint32_t user_id)
{
    session_machine_set(&session.machine, SESSION_LOGGED_IN, session_now());
    session.own_user_id = user_id;
    session.problem[0] = '\0';
}

void session_login_refused(int32_t result)
{
    const char *why = result == 1   ? "nickname"
                      : result == 2 ? "position"
                      : result == 3 ? "server full"
                                    : nullptr;
    if (why)
        snprintf(session.problem, sizeof session.problem, "login refused: %s", why);
    else
        snprintf(session.problem, sizeof session.problem, "login refused: %d", (int)result);
    debug_text("session: %s", session.problem);
    session_logout();
    client_message_box(session.problem);
}

const char *session_problem()
{
    return session.problem;
}

ServerEndpoint session_server_endpoint()
{
    ServerEndpoint server;
    server_endpoint_parse(setting_text(Setting::host), setting_number(Setting::port), &server);
    return server;
}

// The window is touched only when session_title_update reports a change in the state, user count
// or incoming count, so this can be called often.
void session_refresh_title()
{
    char title[128];
    if (session_title_update(&session.title, session.machine.state, session.user_count,
                             incoming_count(), title, (int)sizeof title))
        client_set_window_title(title);
}
