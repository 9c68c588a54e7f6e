// session_tls: the session's TLS context, its trust rule and the meaning of its failures.
#include "client/session_tls.h"

#include "client/client_hooks.h"
#include "client/receive_dispatcher.h"
#include "client/server_endpoint.h"
#include "client/session.h"
#include "client/tls_rule.h"

#include "base/debug_text.h"
#include "base/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// configure compares this struct byte by byte, so each instance must start zeroed: otherwise
// leftover bytes behind the host's terminator would make equal rules look different.
struct Applied { // the trust rule the context was last configured with
    int verify;
    unsigned char pin[QEL_TLS_FINGERPRINT_LEN];
    char host[256];
};

struct SessionTls {
    SessionTlsHooks hooks;
    tcpcontext *context;
    Applied applied;
    // 1 once the present context has taken the rule in applied; a newly made context starts at 0
    // again.
    int configured;
    // The attempt in flight is on the TLS context; a refusal (found while choosing the context
    // or judging a failure) ends the login at the next check.
    int attempt_tls;
    uint32_t judged_serial; // the connection whose failure was judged last
    int pinned;
    // Set by refuse and ask_or_refuse, and cleared by take_refusal, so that one refusal gives one
    // SESSION_TLS_STOP.
    int refused;
    char problem[160];
    TlsTrustQuestion question;
};

SessionTls tls = {};

// With 4 against 5 seconds the handshake reports its own failure first; the session's step expires
// only when now > stamp + 5.
static_assert(SESSION_TLS_HANDSHAKE_TIMEOUT < SESSION_STEP_TIMEOUT,
              "a silent server must end the handshake before the session gives up the attempt");

// Cuts the text to 159 characters. The text must not point into tls.problem itself, because
// snprintf may not read from the buffer it writes.
void set_problem(const char *text)
{
    snprintf(tls.problem, sizeof tls.problem, "%s", text);
    debug_text("TLS: %s", text);
}

// Makes the context at the first attempt that needs it and keeps it until session_tls_stop. After
// a failure the pointer stays null, so the next attempt tries again.
int create_context()
{
    if (tls.context) return 1;
    tls.context = qel_tcpcontext_create(0, nullptr, 0, 1, SESSION_RECV_BUFFER, SESSION_SEND_BUFFER,
                                        SESSION_IDLE_TIMEOUT, QEL_TLS, 0, 1, 0, 0);
    if (!tls.context) return 0;
    qel_tcpcontext_set_conn_parser(tls.context, qel_protocol_parser_bin16, receive_dispatcher);
    // A new context knows no trust rule yet, so configure must not take its shortcut even if
    // applied happens to match.
    tls.configured = 0;
    return 1;
}

// The context keeps its settings while the rule stays the same (loading the CA store is the
// dear part); a new rule is installed before the attempt.
int configure(const Applied &want)
{
    if (tls.configured && memcmp(&tls.applied, &want, sizeof want) == 0) return 1;
    qel_tls_settings_t s = {};
    s.verify = want.verify;
    memcpy(s.pin_sha256, want.pin, sizeof s.pin_sha256);
    s.server_name = want.host;
    // Below the session's own step time-out, so that the handshake says what it met (a connect
    // without answer, a silent server) before the session gives the attempt up.
    s.handshake_timeout = SESSION_TLS_HANDSHAKE_TIMEOUT;
    if (qel_tcpcontext_set_tls(tls.context, &s) != 0) return 0;
    // Recorded only after the engine took the rule; one that failed differs from applied or finds
    // configured at 0, and so is installed again at the next attempt.
    tls.applied = want;
    tls.configured = 1;
    return 1;
}

void refuse(const char *problem, const char *message)
{
    set_problem(problem);
    client_message_box(message);
    tls.refused = 1;
}

void report_not_offered(const char *host, int port)
{
    char message[512];
    snprintf(message, sizeof message,
             "The server %s:%d does not offer TLS. Nothing was sent to it.", host, port);
    refuse("server does not offer TLS", message);
}

void report_changed(const char *host, int port, const qel_tls_failure_t &f)
{
    char pinned[TLS_FINGERPRINT_DISPLAY_SIZE], shown[TLS_FINGERPRINT_DISPLAY_SIZE];
    // The pin comes from the rule the context was configured with, not from the settings, which
    // may have been edited since the attempt began.
    tls_fingerprint_display(tls.applied.pin, pinned, sizeof pinned);
    tls_fingerprint_display(f.peer_sha256, shown, sizeof shown);
    char message[768];
    snprintf(message, sizeof message,
             "WARNING: the certificate of %s:%d has changed!\n"
             "Pinned SHA-256:  %s\nOffered SHA-256: %s\n"
             "The connection was refused: someone may be intercepting it. If the server's "
             "operator really replaced the certificate, clear the pinned certificate on the "
             "Networking page and log in again.",
             host, port, pinned, f.has_peer_certificate ? shown : "(none)");
    debug_text("TLS: pinned %s, offered %s", pinned, shown);
    refuse("certificate changed: refused", message);
}

void ask_or_refuse(const char *host, int port, const qel_tls_failure_t &f)
{
    TlsTrustQuestion &q = tls.question;
    snprintf(q.host, sizeof q.host, "%s", host);
    q.port = port;
    memcpy(q.sha256, f.peer_sha256, sizeof q.sha256);
    tls_fingerprint_display(q.sha256, q.fingerprint, sizeof q.fingerprint);
    debug_text("TLS: unknown certificate of %s:%d (%s), SHA-256 %s", host, port, f.reason,
               q.fingerprint);
    // Set whether or not the user can be asked: the login ends now instead of holding a connection
    // open during the question, and session_tls_answer starts a new one after a yes.
    tls.refused = 1;
    // Without the hook, or when it returns 0, the question stays closed and the certificate is
    // refused, with its fingerprint in the message.
    if (tls.hooks.can_ask && tls.hooks.can_ask()) {
        q.open = 1;
        set_problem("unknown certificate: asking");
        return;
    }
    char message[512];
    snprintf(message, sizeof message,
             "The certificate of %s:%d is unknown (SHA-256 %s); nobody can be asked to trust it "
             "here. Its fingerprint may be set as tls_pin in the settings.",
             host, port, q.fingerprint);
    refuse("unknown certificate: refused", message);
}

int take_refusal()
{
    int refused = tls.refused;
    tls.refused = 0;
    return refused;
}

// The words of a connect that failed, as the plain session says them.
void word_unreachable(const char *where, const qel_tls_failure_t &f, char *problem, int size)
{
    if (f.os_error == ECONNREFUSED)
        snprintf(problem, (size_t)size, "connection refused by %s", where);
    else if (f.os_error == ETIMEDOUT)
        snprintf(problem, (size_t)size, "no answer from %s", where);
    else
        snprintf(problem, (size_t)size, "cannot connect to %s: %s", where, f.reason);
}

// Judges the failure: a refusal is told and noted (tls.refused); a failure on the way is worded
// into problem for the session, which returns 1.
int judge(const qel_tls_failure_t &f, char *problem, int size)
{
    ServerEndpoint server = session_server_endpoint();
    const char *host = server.host;
    int port = server.port;
    char where[SERVER_ENDPOINT_TEXT_SIZE];
    server_endpoint_text(&server, where, (int)sizeof where);
    // The first three verdicts end the login: their helpers set tls.refused and judge returns 0.
    // The others only word the problem and return 1, so the session may try again.
    switch (tls_judge_failure(&f, tls.pinned)) {
    case TLS_NOT_OFFERED: report_not_offered(host, port); return 0;
    case TLS_PIN_MISMATCH: report_changed(host, port, f); return 0;
    case TLS_ASK_TRUST: ask_or_refuse(host, port, f); return 0;
    case TLS_UNREACHABLE: word_unreachable(where, f, problem, size); break;
    case TLS_NO_ANSWER: snprintf(problem, (size_t)size, "no answer from %s", where); break;
    case TLS_CLOSED:
        if (f.os_error != 0)
            snprintf(problem, (size_t)size,
                     "the server %s closed the connection before any TLS answer (%s)", where,
                     f.reason);
        else
            snprintf(problem, (size_t)size,
                     "the server %s closed the connection before any TLS answer", where);
        break;
    case TLS_RETRY:
        // For an alert the reason is the server's answer and is quoted as such; otherwise it is
        // given as the handshake's own failure.
        if (f.cause == QEL_TLS_CAUSE_ALERT)
            snprintf(problem, (size_t)size, "TLS handshake failed: %s answered \"%s\"", where,
                     f.reason);
        else
            snprintf(problem, (size_t)size, "TLS handshake failed: %s", f.reason);
        break;
    }
    return 1;
}

} // namespace

void session_tls_set_hooks(const SessionTlsHooks *hooks)
{
    tls.hooks = hooks ? *hooks : SessionTlsHooks{};
}

tcpcontext *session_tls_context(tcpcontext *plain, const char *host, int port)
{
    // Reset before any return, so that session_tls_check leaves a plain attempt alone and the
    // status text drops the last problem.
    tls.attempt_tls = 0;
    tls.problem[0] = '\0';
    if (!tls_wanted(setting_number(Setting::use_tls), host)) return plain;
    Applied want = {};
    TlsPinParse pin = tls_pin_parse(setting_text(Setting::tls_pin), want.pin);
    // A pin that cannot be read stops the login rather than falling back to the CA store, which
    // would quietly replace the rule the user chose.
    if (pin == TLS_PIN_MALFORMED) {
        refuse("the pinned certificate is no SHA-256 fingerprint",
               "The pinned certificate on the Networking page is not a SHA-256 fingerprint "
               "(64 hex digits). Correct or clear it.");
        return nullptr;
    }
    tls.pinned = pin == TLS_PIN_SET;
    // A pin takes the place of the CA check. The rule also holds the host, so a change of either
    // the pin or the host makes configure install it anew.
    want.verify = tls.pinned ? QEL_TLS_VERIFY_PIN : QEL_TLS_VERIFY_CA;
    snprintf(want.host, sizeof want.host, "%s", host);
    if (!create_context() || !configure(want)) {
        set_problem("TLS cannot be set up (see the log)");
        return nullptr;
    }
    debug_text("TLS: to %s:%d, trusting %s", host, port,
               tls.pinned ? "the pinned certificate" : "the CA store");
    tls.attempt_tls = 1;
    return tls.context;
}

SessionTlsCheck session_tls_check(conn_t conn, char *problem, int size)
{
    // Comes before the look at attempt_tls, because a malformed pin is refused while the context
    // is chosen, when attempt_tls is still 0 and no connection exists.
    if (take_refusal()) return SESSION_TLS_STOP;
    // Only a TLS connection that was really started, is no longer valid and was not judged before
    // goes further; serial 0 stands for no connection.
    if (!tls.attempt_tls || conn.serial == 0 || conn.serial == tls.judged_serial ||
        qel_conn_is_valid(conn.conn, conn.serial))
        return SESSION_TLS_GOING_ON;
    qel_tls_failure_t f;
    // The engine keeps the last failure per context, so the serial must match: a failure of an
    // earlier address would otherwise be blamed on this connection.
    if (qel_tcpcontext_tls_last_failure(tls.context, &f) != 0 || f.status == 0 ||
        f.serial != conn.serial)
        return SESSION_TLS_GOING_ON;
    tls.judged_serial = conn.serial; // judged once; the attempt's next address is judged anew
    int failed = judge(f, problem, size);
    // Asked a second time because judge may just have refused; the session then hears STOP in this
    // same call.
    if (take_refusal()) return SESSION_TLS_STOP;
    return failed ? SESSION_TLS_FAILED : SESSION_TLS_GOING_ON;
}

void session_tls_connected(conn_t conn)
{
    qel_tls_info_t info;
    // A plain connection has no TLS information and is passed over without a log line.
    if (qel_conn_tls_info(conn.conn, conn.serial, &info) != 0) return;
    debug_text("TLS: connected, %s %s, certificate %s", info.protocol, info.cipher,
               info.verified ? "verified" : "not checked");
}

const char *session_tls_status(conn_t conn)
{
    // The caller gets a pointer to this buffer or to tls.problem. Both are overwritten later, so a
    // text to be kept must be copied.
    static char status[64];
    qel_tls_info_t info;
    if (conn.conn != nullptr && qel_conn_tls_info(conn.conn, conn.serial, &info) == 0) {
        snprintf(status, sizeof status, "TLS %s", info.protocol);
        return status;
    }
    return tls.problem;
}

const TlsTrustQuestion *session_tls_question()
{
    return &tls.question;
}

void session_tls_answer(int accept)
{
    TlsTrustQuestion &q = tls.question;
    if (!q.open) return;
    // Closed before the answer is acted on, so that a second answer to the same question does
    // nothing.
    q.open = 0;
    if (!accept) {
        set_problem("unknown certificate: refused");
        return;
    }
    // The one pin belongs to the server asked about; a sheet may have named another since.
    ServerEndpoint server = session_server_endpoint();
    // If the question was about port 40000 and the setting now says 40001, nothing is pinned,
    // since the pin would be applied to a server the user never judged.
    if (strcmp(q.host, server.host) != 0 || q.port != server.port) {
        set_problem("the server changed before the answer: nothing pinned");
        return;
    }
    char pin[TLS_PIN_TEXT_SIZE];
    tls_pin_format(q.sha256, pin, sizeof pin);
    // Must come before session_login_request: the next attempt reads the pin from this setting in
    // session_tls_context and then checks against it instead of the CA store.
    setting_set_text(Setting::tls_pin, pin);
    if (tls.hooks.save_settings) tls.hooks.save_settings();
    debug_text("TLS: certificate of %s:%d accepted, pinned %s", q.host, q.port, pin);
    tls.problem[0] = '\0';
    session_login_request();
}

void session_tls_stop()
{
    if (tls.context) qel_tcpcontext_destroy(tls.context);
    // The hooks outlive the reset, so a later start need not install them again. The context is
    // destroyed first, because the reset forgets its pointer.
    SessionTlsHooks hooks = tls.hooks;
    tls = SessionTls{};
    tls.hooks = hooks;
}
