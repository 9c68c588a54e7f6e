// tls: one connection's session: raw received bytes go into the network end of its BIO
// pair and come out of SSL_read as plain bytes; plain bytes go into SSL_write and their
// records come out of the pair into the raw send buffer. The pair is sized at the start,
// so a stalled peer fills the raw buffers and the reads stop, as with any other filter.
#include "engine/tls.h"

#include "engine/util.h"

#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace
{

enum { CONTENT_TYPE_FIRST = 20, CONTENT_TYPE_LAST = 24, RECORD_MAJOR_VERSION = 3 };

const char *const NOT_TLS_REASON = "the peer's bytes are no TLS record";

SSL *session_of(const qel_conn *conn)
{
    return static_cast<SSL *>(conn->tls_session);
}

BIO *network_of(const qel_conn *conn)
{
    return static_cast<BIO *>(conn->tls_network);
}

// OpenSSL's words for its newest error: the reason alone ("wrong version number") where it
// has one, which a user can read, else the whole coded line.
void error_text(char *text, int size)
{
    unsigned long e = ERR_peek_last_error();
    const char *reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
    if (e == 0)
        qel_strlcpy(text, size, "no further detail");
    else if (reason != nullptr)
        qel_strlcpy(text, size, reason);
    else
        ERR_error_string_n(e, text, (size_t)size);
    ERR_clear_error();
}

// A fatal alert from the peer is what ended its handshake; OpenSSL's error for it only
// repeats it with its own prefix.
void note_alert(const SSL *ssl, int where, int value)
{
    if (!(where & SSL_CB_READ_ALERT) || (value >> 8) != SSL3_AL_FATAL) return;
    qel_conn *conn = static_cast<qel_conn *>(SSL_get_app_data(ssl));
    if (conn == nullptr) return;
    conn->tls_alert_seen = 1;
    conn->tls_alert = (unsigned char)(value & 0xFF);
}

// Raw received bytes into the session, as far as the pair takes them.
void feed_input(qel_conn *conn)
{
    int32_t waiting = 0;
    const unsigned char *bytes = linbuf_peek(&conn->raw_recv, &waiting);
    if (waiting <= 0) return;
    int32_t room = (int32_t)BIO_ctrl_get_write_guarantee(network_of(conn));
    int32_t n = waiting < room ? waiting : room;
    if (n <= 0) return;
    int written = BIO_write(network_of(conn), bytes, n);
    if (written <= 0) return;
    for (int i = 0; i < written && conn->tls_received + i < 2; i++)
        conn->tls_head[conn->tls_received + i] = bytes[i];
    if (conn_negotiating(conn) && conn->tls_received < INT32_MAX - written)
        conn->tls_received += written;
    linbuf_consume(&conn->raw_recv, nullptr, written);
}

// Whether the peer's first bytes could start a TLS record at all.
bool peer_speaks_tls(const qel_conn *conn)
{
    if (conn->tls_received <= 0) return false;
    if (conn->tls_head[0] < CONTENT_TYPE_FIRST || conn->tls_head[0] > CONTENT_TYPE_LAST)
        return false;
    return conn->tls_received < 2 || conn->tls_head[1] == RECORD_MAJOR_VERSION;
}

// Keeps the failure in the context for the caller and logs it; returns the code.
int keep_failure(qel_conn *conn, int code, int cause, int os_error, const char *reason)
{
    qel_tls_failure_t &f = conn->context->tls_failure;
    if (cause != QEL_TLS_CAUSE_CONNECT) f.failures++;
    f.status = code;
    f.serial = conn->serial;
    f.cause = cause;
    f.os_error = os_error;
    f.has_peer_certificate = conn->tls_has_peer_sha;
    memcpy(f.peer_sha256, conn->tls_peer_sha, sizeof f.peer_sha256);
    qel_strlcpy(f.reason, sizeof f.reason, reason);
    if (cause == QEL_TLS_CAUSE_CONNECT) {
        qel_log_verbose("Note:10358 tls: connect failed on fd %d: %s\n", conn->sock, reason);
    } else if (cause == QEL_TLS_CAUSE_CLOSED) {
        qel_log_verbose("Note:10359 tls: peer ended the connection before any answer on fd %d: "
                        "%s\n",
                        conn->sock, reason);
    } else if (code == QEL_E_TLS_VERIFY) {
        char hex[2 * QEL_TLS_FINGERPRINT_LEN + 1] = "";
        for (int i = 0; conn->tls_has_peer_sha && i < QEL_TLS_FINGERPRINT_LEN; i++)
            qel_snprintf(hex + 2 * i, 3, "%02x", conn->tls_peer_sha[i]);
        qel_log_error("Warning:4401 tls: peer certificate refused on fd %d: %s (sha256 %s)\n",
                      conn->sock, reason, hex);
    } else if (code == QEL_E_TLS_NOT_OFFERED) {
        qel_log_verbose("Note:10352 tls: peer does not offer TLS on fd %d\n", conn->sock);
    } else {
        qel_log_verbose("Note:10351 tls: handshake failed on fd %d: %s\n", conn->sock, reason);
    }
    return util_fail(code);
}

int handshake_failed(qel_conn *conn)
{
    char why[128];
    error_text(why, sizeof why);
    if (conn->tls_refused)
        return keep_failure(conn, QEL_E_TLS_VERIFY,
                            conn->context->tls_verify == QEL_TLS_VERIFY_PIN
                                ? QEL_TLS_CAUSE_PIN
                                : QEL_TLS_CAUSE_CERTIFICATE,
                            0, conn->tls_refusal);
    if (!peer_speaks_tls(conn) && conn->tls_received > 0)
        return keep_failure(conn, QEL_E_TLS_NOT_OFFERED, QEL_TLS_CAUSE_NOT_TLS, 0, NOT_TLS_REASON);
    if (conn->tls_alert_seen)
        return keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_ALERT, 0,
                            SSL_alert_desc_string_long(conn->tls_alert));
    return keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_HANDSHAKE, 0, why);
}

int handshake_done(qel_conn *conn)
{
    SSL *ssl = session_of(conn);
    conn->keyex_state = KEYEX_STATE_DONE;
    conn->context->keyex_completed++;
    tcp_keyex_completed++;
    qel_log_verbose("Note:10350 tls: handshake done on fd %d: %s %s\n", conn->sock,
                    SSL_get_version(ssl), SSL_get_cipher_name(ssl));
    if (conn->server_side && conn->acceptwatcher != nullptr) {
        int rc = conn->acceptwatcher(conn, conn->serial);
        if (rc < 0) return util_fail(rc);
    }
    qel_errno = 0;
    return 0;
}

size_t bio_size(int32_t plain_size)
{
    int64_t size = (int64_t)plain_size + TLS_BIO_EXTRA;
    if (size < TLS_BIO_MIN) size = TLS_BIO_MIN;
    if (size > TLS_BIO_MAX) size = TLS_BIO_MAX;
    return (size_t)size;
}

bool timed_out(const qel_conn *conn)
{
    return (int64_t)qel_engine_time() - conn->tls_started >
           (int64_t)conn->context->tls_handshake_timeout;
}

// A client session checks the name it was given: an IP address against the certificate's
// addresses, a host name against its names (and sent as SNI).
bool set_peer_name(SSL *ssl, const char *name)
{
    if (name == nullptr || name[0] == '\0') return true;
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name) == 1) return true;
    return SSL_set1_host(ssl, name) == 1 && SSL_set_tlsext_host_name(ssl, name) == 1;
}

} // namespace

void tls_conn_reset(qel_conn *conn)
{
    conn->tls_session = nullptr;
    conn->tls_network = nullptr;
    conn->tls_started = 0;
    conn->tls_received = 0;
    conn->tls_head[0] = conn->tls_head[1] = 0;
    conn->tls_close_sent = 0;
    conn->tls_peer_closed = 0;
    conn->tls_refused = 0;
    conn->tls_has_peer_sha = 0;
    conn->tls_alert_seen = 0;
    conn->tls_alert = 0;
    memset(conn->tls_peer_sha, 0, sizeof conn->tls_peer_sha);
    conn->tls_refusal[0] = '\0';
}

int tls_conn_start(qel_conn *conn, const char *host)
{
    tls_conn_reset(conn);
    SSL_CTX *ctx = static_cast<SSL_CTX *>(conn->context->tls_ctx);
    if (ctx == nullptr) {
        qel_log_error("Fatal:1237 tls: no TLS settings on the context of fd %d\n", conn->sock);
        return util_fail(QEL_E_TLS);
    }
    SSL *ssl = SSL_new(ctx);
    BIO *inner = nullptr, *network = nullptr;
    const char *name = conn->context->tls_server_name[0] ? conn->context->tls_server_name : host;
    // The inner end is written by the session (its records out), the network end by us.
    size_t out_size = bio_size(conn->context->send_buffer_size);
    size_t in_size = bio_size(conn->context->recv_buffer_size);
    bool ok = ssl != nullptr && BIO_new_bio_pair(&inner, out_size, &network, in_size) == 1;
    if (ok) {
        SSL_set_bio(ssl, inner, inner);
        SSL_set_app_data(ssl, conn);
        SSL_set_info_callback(ssl, note_alert);
        conn->tls_session = ssl;
        conn->tls_network = network;
        ssl = nullptr;
        if (conn->server_side)
            SSL_set_accept_state(session_of(conn));
        else
            ok = set_peer_name(session_of(conn), name);
    }
    if (!ok) {
        char why[128];
        error_text(why, sizeof why);
        SSL_free(ssl);
        qel_log_error("Fatal:1238 tls: cannot start a session on fd %d: %s\n", conn->sock, why);
        tls_conn_release(conn);
        return util_fail(QEL_E_TLS);
    }
    conn->tls_started = qel_engine_time();
    conn->keyex_state = KEYEX_STATE_BUSY;
    if (!conn->server_side) {
        SSL_set_connect_state(session_of(conn));
        SSL_do_handshake(session_of(conn)); // queues the hello; the answer comes by the poll
        ERR_clear_error();
        tls_flush_output(conn);
    }
    qel_errno = 0;
    return 0;
}

int tls_handshake_step(qel_conn *conn)
{
    feed_input(conn);
    ERR_clear_error();
    int rc = SSL_do_handshake(session_of(conn));
    int err = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(session_of(conn), rc);
    if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        int code = handshake_failed(conn);
        tls_flush_output(conn); // the alert, should the socket still take it
        return code;
    }
    tls_flush_output(conn);
    if (rc == 1) return handshake_done(conn);
    if (timed_out(conn)) {
        qel_log_verbose("Note:10353 tls: handshake timed out on fd %d after %d s\n", conn->sock,
                        conn->context->tls_handshake_timeout);
        // A connect still in progress got no answer at all: the handshake never began.
        if (conn_awaiting_connect(conn))
            return keep_failure(conn, QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, ETIMEDOUT,
                                osdep_error_words(ETIMEDOUT));
        if (conn->tls_received == 0)
            return keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_SILENT, 0,
                                QEL_TLS_SILENT_REASON);
        return keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_HANDSHAKE, 0,
                            "handshake timed out");
    }
    qel_errno = 0;
    return 0;
}

namespace
{

bool judged(const qel_conn *conn)
{
    return conn->tls_session == nullptr || conn->context->tls_failure.serial == conn->serial;
}

} // namespace

void tls_handshake_broken(qel_conn *conn, int os_error)
{
    if (judged(conn)) return;
    if (linbuf_used(&conn->raw_recv) > 0 && tls_handshake_step(conn) < 0) return;
    if (!conn_negotiating(conn)) return; // its last bytes completed it after all
    if (conn->server_side && conn->tls_received == 0) return; // a probe that said nothing
    // A close before any byte says nothing of TLS: a server going down, a full one, a plain
    // one that choked on the hello all look alike.
    if (conn->tls_received == 0)
        keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_CLOSED, os_error,
                     os_error != 0 ? osdep_error_words(os_error) : "closed without a TLS answer");
    else if (!peer_speaks_tls(conn))
        keep_failure(conn, QEL_E_TLS_NOT_OFFERED, QEL_TLS_CAUSE_NOT_TLS, 0, NOT_TLS_REASON);
    else
        keep_failure(conn, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_HANDSHAKE, os_error,
                     "closed during the handshake");
}

void tls_connect_failed(qel_conn *conn, int os_error)
{
    if (judged(conn)) return;
    keep_failure(conn, QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, os_error, osdep_error_words(os_error));
}

int tls_decoder(qel_conn *conn, uint32_t)
{
    feed_input(conn);
    SSL *ssl = session_of(conn);
    int32_t total = 0;
    while (!conn->tls_peer_closed) {
        int32_t room = linbuf_space(&conn->plain_recv);
        if (room <= 0) break;
        unsigned char *out = linbuf_tail(&conn->plain_recv, room);
        ERR_clear_error();
        int n = SSL_read(ssl, out, room);
        if (n > 0) {
            linbuf_commit(&conn->plain_recv, n);
            total += n;
            feed_input(conn);
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) break;
        if (err == SSL_ERROR_ZERO_RETURN) {
            conn->tls_peer_closed = 1;
            qel_log_verbose("Note:10354 tls: close_notify received on fd %d\n", conn->sock);
            break;
        }
        char why[128];
        error_text(why, sizeof why);
        qel_log_verbose("Note:10356 tls: record error on fd %d: %s\n", conn->sock, why);
        tls_flush_output(conn);
        return util_fail(QEL_E_TLS_RECORD);
    }
    tls_flush_output(conn); // what reading made the session say (alerts, key updates)
    qel_errno = 0;
    return total;
}

namespace
{

// One record of the plain send buffer's front into the pair, as far as the pair has room
// for it: the plain bytes taken (0 when there is no room or nothing to send), or
// QEL_E_TLS_RECORD.
int encode_record(qel_conn *conn)
{
    SSL *ssl = session_of(conn);
    int32_t waiting = 0;
    const unsigned char *bytes = linbuf_peek(&conn->plain_send, &waiting);
    int32_t room = (int32_t)BIO_ctrl_get_write_guarantee(SSL_get_wbio(ssl)) - TLS_RECORD_OVERHEAD;
    int32_t n = waiting < TLS_RECORD_PLAIN_MAX ? waiting : TLS_RECORD_PLAIN_MAX;
    if (n > room) n = room;
    if (n <= 0) return 0;
    ERR_clear_error();
    int written = SSL_write(ssl, bytes, n);
    if (written > 0) {
        linbuf_consume(&conn->plain_send, nullptr, written);
        tls_flush_output(conn);
        return written;
    }
    int err = SSL_get_error(ssl, written);
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return 0;
    char why[128];
    error_text(why, sizeof why);
    qel_log_verbose("Note:10356 tls: record error on fd %d: %s\n", conn->sock, why);
    return QEL_E_TLS_RECORD;
}

} // namespace

// Records are sealed while the plain bytes last and their output finds room in the raw send
// buffer (one record a pass would leave a large buffer's bytes waiting for many passes).
int tls_encoder(qel_conn *conn, uint32_t)
{
    tls_flush_output(conn);
    qel_errno = 0;
    if (conn->tls_close_sent) return 0;
    int32_t total = 0;
    for (;;) {
        int rc = encode_record(conn);
        if (rc < 0) return util_fail(rc);
        if (rc == 0) break;
        total += rc;
    }
    qel_errno = 0;
    return total;
}

int tls_input_waiting(const qel_conn *conn)
{
    if (conn->tls_session == nullptr || conn->tls_peer_closed) return 0;
    SSL *ssl = session_of(conn);
    return (int)BIO_ctrl_pending(SSL_get_rbio(ssl)) + SSL_pending(ssl);
}

int tls_output_waiting(const qel_conn *conn)
{
    if (conn->tls_network == nullptr) return 0;
    return (int)BIO_ctrl_pending(network_of(conn));
}

void tls_flush_output(qel_conn *conn)
{
    if (conn->tls_network == nullptr) return;
    int32_t pending = (int32_t)BIO_ctrl_pending(network_of(conn));
    if (pending <= 0) return;
    // Unsent bytes move to the front only when that pays; the rest of the output waits.
    int32_t n = 0;
    unsigned char *tail = linbuf_room(&conn->raw_send, pending, &n);
    if (tail == nullptr || n <= 0) return;
    int got = BIO_read(network_of(conn), tail, n);
    if (got > 0) linbuf_commit(&conn->raw_send, got);
}

void tls_send_close_notify(qel_conn *conn)
{
    if (conn->tls_session == nullptr || conn->tls_close_sent || conn_negotiating(conn)) return;
    conn->tls_close_sent = 1;
    ERR_clear_error();
    SSL_shutdown(session_of(conn));
    ERR_clear_error();
    tls_flush_output(conn);
    qel_log_verbose("Note:10355 tls: close_notify sent on fd %d\n", conn->sock);
}

void tls_conn_release(qel_conn *conn)
{
    // The session owns its end of the pair; the network end is the engine's.
    SSL_free(session_of(conn));
    BIO_free(network_of(conn));
    conn->tls_session = nullptr;
    conn->tls_network = nullptr;
}
