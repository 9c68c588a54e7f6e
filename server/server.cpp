// server: start and stop, the engine's accept/close callbacks, and the tick.
#include "server/server.h"

#include "protocol/send.h"
#include "server/admission.h"
#include "server/cluster_hooks.h"
#include "server/server_handlers.h"
#include "server/server_log.h"
#include "server/server_metrics.h"
#include "server/server_session.h"

#include <initializer_list>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

namespace
{

// Addresses of a listen name looked at for an IPv4 one.
constexpr int SERVER_LISTEN_ADDRESSES = 16;

// The connection got its session at its admission (admission.h); a TLS connection reaches
// here once its handshake is done.
int on_accept(qel_conn *conn, uint32_t serial)
{
    Session *s = session_of(conn, serial);
    if (s == nullptr) return -1;
    admission_connected(s);
    qel_tls_info_t tls = {};
    s->tls = qel_conn_tls_info(conn, serial, &tls) == 0;
    server_counters.connections[session_peer_ipv6(s)][s->tls]++;
    if (s->tls) server_counters.tls_handshakes++;
    if (s->tls)
        server_log("connect from %s over %s", s->peer, tls.protocol);
    else
        server_log("connect from %s", s->peer);
    return 0;
}

// Only notes the engine's reason. The session stays in use until on_free, which turns the reason
// into text and does the cleanup.
void on_close(qel_conn *conn, uint32_t serial, int reason)
{
    Session *s = session_of(conn, serial);
    if (s != nullptr) s->engine_reason = reason;
}

const char *engine_reason_text(const Session *s)
{
    // A reason the server gave itself wins over the engine's, which would only describe how the
    // connection ended.
    if (s->close_reason != nullptr) return s->close_reason;
    switch (s->engine_reason) {
    case QEL_CLOSE_EOF: return "connection closed by the client";
    case QEL_CLOSE_FLUSHED: return "closed";
    case QEL_CLOSE_TIMEOUT: return "close time-out";
    case QEL_CLOSE_PROTOCOL: return "protocol error";
    default: return "connection lost";
    }
}

// Every freed connection passes here, whoever freed it and whether or not it was announced.
void on_free(qel_conn *conn, uint32_t serial)
{
    Session *s = session_of(conn, serial);
    if (s == nullptr) return;
    const char *reason = engine_reason_text(s);
    if (session_logged_in(s)) {
        session_end_login(s, reason);
    } else if (!s->closing && !s->handshaking) {
        server_log("disconnect %s before login (%s)", s->peer, reason);
    }
    admission_release(s);
    session_drop_flights(s);
    if (!s->handshaking) server_counters.connections[session_peer_ipv6(s)][s->tls]--;
    server_counters.texts_left_out += (uint64_t)s->pending_count;
    if (s->dropped > 0)
        server_log_verbose("%s: %u optional messages were dropped for lack of send space", s->peer,
                           s->dropped);
    s->in_use = 0;
    s->conn = {nullptr, 0};
}

// Whether the session's held records left the server's hands in this tick.
bool tick_session(Session *s, int64_t now_ms)
{
    if (s->closing) {
        // A peer that never reads keeps its last bytes unsent; do not wait the engine's
        // 300 s close time-out for it.
        if (now_ms - s->closing_ms >= SERVER_CLOSE_GRACE_MS)
            qel_conn_free(s->conn.conn, 1, QEL_CLOSE_TIMEOUT);
        return false;
    }
    if (s->handshaking) return false; // the engine's handshake time-out holds it
    if (!session_logged_in(s)) {
        if (now_ms - s->accepted_ms >= SERVER_LOGIN_TIMEOUT_MS)
            session_close(s, "no login within 10 s");
        return false;
    }
    if (now_ms - s->last_record_ms >= SERVER_IDLE_TIMEOUT_MS) {
        session_close(s, "idle for 300 s");
        return false;
    }
    bool held = s->flights.used > 0;
    session_tick_flights(s, now_ms);
    session_flush_pending(s, now_ms);
    session_sync(s);
    session_rest_flights(s, now_ms);
    session_rest_known(s, now_ms);
    return held && s->flights.used == 0;
}

// The sessions' timers count milliseconds, so a heartbeat in the same millisecond as the
// last walk finds work only when the user list changed, held records fell due, or a
// session's records wait for send space, which any heartbeat may free; or when the last walk
// stopped half-way.
bool walk_needed(int64_t now_ms)
{
    const Server *st = &server_state;
    return st->walk_cursor > 0 || now_ms != st->walked_ms ||
           st->users.change_count != st->walked_changes || st->flights_due_ms <= now_ms ||
           st->tick_wanted;
}

// Each piece of a walk hands at most SERVER_FLUSHES_PER_BEAT sessions' held records to the
// engine, which sends them in the next heartbeat, and the walk goes on after that
// heartbeat: at 5000 users about 50 sessions fall due in each millisecond, and their sends
// in one heartbeat kept the texts that came meanwhile waiting for a third of a millisecond.
void walk_sessions(int64_t now_ms)
{
    Server *st = &server_state;
    if (st->walk_cursor == 0) {
        // Found again from every peer's held flights (and lowered by any held from here on).
        st->flights_due_ms = INT64_MAX;
        st->tick_wanted = 0;
        st->walk_changes = st->users.change_count;
        if (st->walk_changes != st->list_changes_seen) {
            st->list_changes_seen = st->walk_changes;
            st->list_changed_ms = now_ms;
        }
    }
    int flushes = 0;
    for (int i = st->walk_cursor; i < st->session_capacity; i++) {
        Session *s = &st->sessions[i];
        if (!s->in_use) continue;
        if (tick_session(s, now_ms)) flushes++;
        if (session_waits_for_room(s)) st->tick_wanted = 1;
        if (flushes >= SERVER_FLUSHES_PER_BEAT && i + 1 < st->session_capacity) {
            st->walk_cursor = i + 1;
            return;
        }
    }
    st->walk_cursor = 0;
    st->walked_ms = now_ms;
    st->walked_changes = st->walk_changes;
}

int allocate_tables(const ServerOptions *o, int32_t user_capacity)
{
    Server *st = &server_state;
    int sessions = server_connection_capacity(o);
    st->session_capacity = sessions;
    // Zeroed pages from the system: a session record costs memory once it is used.
    st->sessions = static_cast<Session *>(calloc((size_t)sessions, sizeof(Session)));
    if (st->sessions == nullptr) return -1;
    if (flight_pages_create(&st->flight_pages, sessions) != 0) return -1;
    if (admission_create(sessions) != 0) return -1;
    return user_table_create(&st->users, user_capacity);
}

void free_tables(void)
{
    for (int i = 0; server_state.sessions != nullptr && i < server_state.session_capacity; i++)
        session_give_back_known(&server_state.sessions[i]);
    user_table_destroy(&server_state.users);
    admission_destroy();
    free(server_state.sessions);
    server_state.sessions = nullptr;
    flight_pages_destroy(&server_state.flight_pages);
    server_state.session_capacity = 0;
}

// The listen address for the engine: "*" (every interface of both families) and literals as
// they are, a name as its first IPv4 address (its IPv6 one when it has none). All interfaces
// must stay an explicit choice, so a name that does not resolve stops the start. 0, or -1
// with the resolver's reason in error.
int resolve_listen_host(const char *host, char *out, int size, char *error, int error_size)
{
    if (strcmp(host, "*") == 0) return snprintf(out, (size_t)size, "*") < size ? 0 : -1;
    qel_address_t found[SERVER_LISTEN_ADDRESSES];
    char reason[128] = "";
    int count = qel_resolve(host, found, SERVER_LISTEN_ADDRESSES, reason, (int)sizeof reason);
    if (count < 1) {
        snprintf(error, (size_t)error_size, "cannot resolve the listen address %s (%s)", host,
                 reason);
        return -1;
    }
    int pick = 0;
    while (pick < count - 1 && found[pick].length != 4)
        pick++;
    if (found[pick].length != 4) pick = 0;
    if (qel_address_text(&found[pick], out, size) < 0) {
        snprintf(error, (size_t)error_size, "cannot resolve the listen address %s", host);
        return -1;
    }
    return 0;
}

// One listening context with the server's callbacks; null with a message in error.
tcpcontext *create_context(const char *host, int32_t port, uint32_t flags, const ServerOptions *o,
                           char *error, int error_size)
{
    char address[QEL_ADDRESS_TEXT_MAX];
    if (resolve_listen_host(host, address, (int)sizeof address, error, error_size) != 0)
        return nullptr;
    // One connection more than the sessions, so that a newcomer reaches the admission, which
    // makes room for it when the server is full.
    tcpcontext *c = qel_tcpcontext_create(1, address, port, server_connection_capacity(o) + 1,
                                          SERVER_RECV_BUFFER, SERVER_SEND_BUFFER,
                                          SERVER_ENGINE_TIMEOUT_S, flags, 0, 0, 1, sizeof(int32_t));
    if (c == nullptr) {
        snprintf(error, (size_t)error_size, "cannot listen on %s:%d (engine status %d)", host, port,
                 qel_errno);
        return nullptr;
    }
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, server_record_handler);
    qel_tcpcontext_set_admitwatcher(c, admission_admit);
    qel_tcpcontext_set_watchers(c, on_accept, on_close);
    qel_tcpcontext_set_finalizer(c, on_free);
    qel_tcpcontext_set_min_send_space(c, SERVER_REPLY_RESERVE);
    // Received records may carry the announce password: no copy stays behind in the
    // engine's buffers. engine_throughput puts the cost at 5 to 12 % of the engine's top
    // rate, hundreds of times what the server's rate limits let in.
    qel_tcpcontext_set_wipe_received(c, 1);
    // A crowd (say everyone reconnecting after a restart) is taken at the rate it arrives.
    qel_tcpcontext_set_accept_all(c, 1);
    return c;
}

// The TLS port with its certificate and key; 0 or -1 with a message in error.
int create_tls_context(const ServerOptions *o, char *error, int error_size)
{
    tcpcontext *c =
        create_context(o->tls_listen_host, o->tls_listen_port, QEL_TLS, o, error, error_size);
    if (c == nullptr) return -1;
    qel_tls_settings_t tls = {};
    tls.certificate_file = o->tls_cert;
    tls.key_file = o->tls_key;
    if (qel_tcpcontext_set_tls(c, &tls) != 0) {
        snprintf(error, (size_t)error_size,
                 "cannot use the TLS certificate %s with the key %s (engine status %d)",
                 o->tls_cert, o->tls_key, qel_errno);
        qel_tcpcontext_destroy(c);
        return -1;
    }
    server_state.tls_context = c;
    certificate_fingerprint(o->tls_cert, server_state.tls_fingerprint,
                            (int)sizeof server_state.tls_fingerprint);
    return 0;
}

int create_contexts(const ServerOptions *o, char *error, int error_size)
{
    if (!o->no_plain) {
        server_state.context =
            create_context(o->listen_host, o->listen_port, 0, o, error, error_size);
        if (server_state.context == nullptr) return -1;
    }
    if (o->tls_listen_host[0] != '\0' && create_tls_context(o, error, error_size) != 0) {
        if (server_state.context != nullptr) qel_tcpcontext_destroy(server_state.context);
        server_state.context = nullptr;
        return -1;
    }
    return 0;
}

} // namespace

// The SHA-256 of the certificate file's first certificate, in hex; "" when unreadable.
void certificate_fingerprint(const char *path, char *hex, int size)
{
    hex[0] = '\0';
    FILE *f = fopen(path, "r");
    if (f == nullptr) return;
    X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (cert == nullptr) return;
    unsigned char digest[32];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1 && length == sizeof digest)
        for (int i = 0; i < 32 && 2 * i + 2 < size; i++)
            snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    X509_free(cert);
}

int server_connection_capacity(const ServerOptions *options)
{
    int overflow = options->max_users / 8;
    if (overflow < SERVER_OVERFLOW_MIN) overflow = SERVER_OVERFLOW_MIN;
    return options->max_users + overflow;
}

void server_engine_settings(const ServerOptions *options, qel_settings_t *settings)
{
    int ports = options->tls_listen_host[0] != '\0' && !options->no_plain ? 2 : 1;
    int connections = (server_connection_capacity(options) + 1) * ports + 8;
    settings->poll_backend = QEL_POLL_EPOLL;
    if (settings->listen_backlog < SOMAXCONN) settings->listen_backlog = SOMAXCONN;
    if (settings->max_connections < connections) settings->max_connections = connections;
    // The listening socket and every connection in the same select set, with a little room.
    if (settings->fdset_capacity < connections + 8) settings->fdset_capacity = connections + 8;
}

int server_start(const ServerConfig *config, char *error, int error_size)
{
    if (server_state.running) {
        snprintf(error, (size_t)error_size, "the server is already running");
        return -1;
    }
    memset(&server_state, 0, sizeof server_state);
    memset(&server_counters, 0, sizeof server_counters);
    server_state.config = *config;
    const ServerOptions *o = &server_state.config.options;
    server_log_set_verbose(o->verbose);
    int32_t demo = config->cities != nullptr ? o->demo_users : 0;
    if (allocate_tables(o, o->max_users + demo + server_world_users(o)) != 0) {
        free_tables();
        snprintf(error, (size_t)error_size, "out of memory for %d users", o->max_users);
        return -1;
    }
    if (o->ban_file[0] != '\0' &&
        ban_list_load(&server_state.bans, o->ban_file, error, error_size) != 0) {
        free_tables();
        return -1;
    }
    if (create_contexts(o, error, error_size) != 0) {
        ban_list_free(&server_state.bans);
        free_tables();
        return -1;
    }
    token_bucket_init(&server_state.password_checks, SERVER_PASSWORD_CHECKS, SERVER_PASSWORD_CHECKS,
                      server_now_ms());
    token_bucket_init(&server_state.password_checks_reserved, SERVER_PASSWORD_CHECKS_RESERVED,
                      SERVER_PASSWORD_CHECKS_RESERVED, server_now_ms());
    address_limits_init(&server_state.limits, o->login_rate);
    server_state.flights_due_ms = INT64_MAX;
    server_state.walked_ms = -1;
    server_state.running = 1;
    if (cluster_hook_start(error, error_size) != 0) {
        server_stop();
        return -1;
    }
    if (demo > 0) server_demo_start();
    return 0;
}

void server_tick(void)
{
    if (!server_state.running) return;
    int64_t now_ms = server_now_ms();
    // What came from the other servers (texts among it) before the held flights of the walk.
    cluster_hook_tick(now_ms);
    if (walk_needed(now_ms)) walk_sessions(now_ms);
    if (server_state.demo_running) demo_users_step(&server_state.demo, now_ms);
}

void server_stop(void)
{
    if (!server_state.running) return;
    if (server_state.demo_running) demo_users_stop(&server_state.demo);
    server_state.demo_running = 0;
    cluster_hook_stop();
    // Destroying a context frees every connection; the finalizer sees each one.
    if (server_state.context != nullptr) qel_tcpcontext_destroy(server_state.context);
    if (server_state.tls_context != nullptr) qel_tcpcontext_destroy(server_state.tls_context);
    server_state.context = nullptr;
    server_state.tls_context = nullptr;
    server_state.running = 0;
    ban_list_free(&server_state.bans);
    free_tables();
}

int server_port(void)
{
    if (!server_state.running || server_state.context == nullptr) return QEL_E_INVAL;
    return qel_tcpcontext_local_port(server_state.context);
}

int server_tls_port(void)
{
    if (!server_state.running || server_state.tls_context == nullptr) return QEL_E_INVAL;
    return qel_tcpcontext_local_port(server_state.tls_context);
}

const ServerOptions *server_running_options(void)
{
    return server_state.running ? &server_state.config.options : nullptr;
}

int server_user_count(void)
{
    return server_state.running ? server_state.users.count : 0;
}

int server_connection_count(void)
{
    if (!server_state.running) return 0;
    int n = 0;
    for (tcpcontext *c : {server_state.context, server_state.tls_context}) {
        int count = c != nullptr ? qel_tcpcontext_connection_count(c) : 0;
        if (count > 0) n += count;
    }
    return n;
}

int server_rest_ms(int wanted_ms)
{
    if (server_state.running && server_state.demo_running && wanted_ms > SERVER_DEMO_STEP_MS)
        wanted_ms = SERVER_DEMO_STEP_MS;
    if (server_state.running) wanted_ms = cluster_hook_rest_ms(wanted_ms, server_now_ms());
    if (server_state.running && server_state.walk_cursor > 0) return 0; // a walk goes on
    if (!server_state.running || server_state.flights_due_ms == INT64_MAX) return wanted_ms;
    int64_t left = server_state.flights_due_ms - server_now_ms();
    if (left <= 0) return 0;
    return left < wanted_ms ? (int)left : wanted_ms;
}

int64_t server_now_ms(void)
{
    // Microseconds to whole milliseconds, with the fraction cut off: 1999 becomes 1.
    return (int64_t)(qel_engine_clock_usec() / 1000.0);
}

int32_t server_world_users(const ServerOptions *options)
{
    if (options->cluster_urls[0] == '\0') return 0;
    return options->world_users > 0 ? options->world_users : 4 * options->max_users;
}

size_t server_bytes_per_connection(const ServerOptions *)
{
    return sizeof(Session);
}

size_t server_list_copy_bytes(const ServerOptions *options)
{
    size_t slots = (size_t)options->max_users + (size_t)options->demo_users +
                   (size_t)server_world_users(options);
    return slots * sizeof(uint32_t);
}
