// session_tls: TLS on the session's connection: the choice of context for each attempt (plain,
// or TLS with the settings' trust rule: the system CA store and the host name, or the pinned
// fingerprint), what a failed handshake means (never a fall-back to plain), the trust-on-first-
// use question and the status text. Main thread only.
#pragma once

#include "engine/include/qel.h"

#include <cstdint>

// Seconds a handshake may take (the session's step time-out is longer).
inline constexpr int32_t SESSION_TLS_HANDSHAKE_TIMEOUT = 4;

struct SessionTlsHooks {
    // Writes the settings file now (an accepted certificate is kept at once).
    void (*save_settings)(void);
    // 1 when a user can answer the trust question (a window shows it); 0: refuse unknown ones.
    int (*can_ask)(void);
};
// Copies the table; null members do nothing (save) or refuse (ask).
void session_tls_set_hooks(const SessionTlsHooks *hooks);

// The context of the next attempt on host: plain when the settings choose no TLS for it,
// otherwise the session's TLS context configured for host. Null when TLS is wanted but cannot
// be set up (a malformed pin, the CA store): the next session_tls_check then says stop.
tcpcontext *session_tls_context(tcpcontext *plain, const char *host, int port);

// What a failed attempt on the TLS context means for the session.
enum SessionTlsCheck {
    SESSION_TLS_GOING_ON, // no failure to judge
    SESSION_TLS_STOP,     // the login ends (the session logs out; the user was told)
    SESSION_TLS_FAILED,   // the attempt failed on the way, as a plain one might (refused, no
                          // answer, closed, a handshake that went wrong): problem says how;
                          // the session tries again on its schedule
};
// After every heartbeat, with the session's connection.
SessionTlsCheck session_tls_check(conn_t conn, char *problem, int size);
// The connection became usable: notes the protocol and the suite in the log.
void session_tls_connected(conn_t conn);

// "TLS TLSv1.3" while conn is an established TLS connection, else the last TLS problem of an
// attempt that ended the login ("server does not offer TLS", "certificate changed: refused",
// ...), else "".
const char *session_tls_status(conn_t conn);

// The trust-on-first-use question of an unknown certificate.
struct TlsTrustQuestion {
    int open;
    char host[256];
    int port;
    unsigned char sha256[QEL_TLS_FINGERPRINT_LEN];
    char fingerprint[3 * QEL_TLS_FINGERPRINT_LEN]; // "AB:CD:..."
};
const TlsTrustQuestion *session_tls_question();
// Accept pins the certificate in the settings, saves them and logs in again (unless the host or
// port setting changed since the question: then nothing is pinned); refuse only closes the
// question. Nothing when no question is open.
void session_tls_answer(int accept);

// Destroys the TLS context and forgets every choice (with session_stop_network).
void session_tls_stop();
