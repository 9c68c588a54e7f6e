// tls: TLS as one more filter pair between a connection's raw and plain buffers, on
// OpenSSL with a BIO pair per connection (the sockets stay the engine's): the context's
// settings and certificate checks, the handshake that stands where the key exchange
// would, records both ways, close_notify, and what the peer showed. Heartbeat thread only.
#ifndef QEL_TLS_H
#define QEL_TLS_H

#include "engine/conn.h"
#include "engine/tcp.h"

#define TLS_RECORD_PLAIN_MAX  16384 // plain bytes of one TLS record
#define TLS_RECORD_OVERHEAD   64    // at least what an AEAD record adds (22 or 29 bytes)
#define TLS_HANDSHAKE_TIMEOUT 10    // seconds, unless set
// Each way of a connection's BIO pair holds its plain buffer's size and a little more,
// within these bounds: a whole largest record for a context with large buffers, and little
// memory for a server with small ones (records are then cut to what fits; the session
// takes its input from the pair in any pieces).
#define TLS_BIO_MIN   4096
#define TLS_BIO_MAX   (TLS_RECORD_PLAIN_MAX + 1024)
#define TLS_BIO_EXTRA 1024
// A TLS connection's read and write steps move up to this much, so that a whole largest
// record (and the next one's start) crosses in one pass: the session can open a record only
// once all of it is in, and with the engine's usual step one would take three passes.
#define TLS_IO_CHUNK (4 * TLS_BIO_MAX)

// Context settings (qel_tcpcontext_set_tls) and their release at destroy.
int tls_context_configure(tcpcontext *context, const qel_tls_settings_t *settings);
void tls_context_release(tcpcontext *context);

// Clears the TLS fields of a record just taken from the pool.
void tls_conn_reset(qel_conn *conn);
// The session of a new connection: a client (host: the name it connects to) queues its
// hello, a server waits for one. 0, or QEL_E_TLS (no settings, no session; logged).
int tls_conn_start(qel_conn *conn, const char *host);
// One handshake step, run in every pass while negotiating: 0 (waiting or done; the server's
// acceptwatcher has run when done) or a negative QEL_E_TLS_ code (or the watcher's), logged
// and kept as the context's last failure.
int tls_handshake_step(qel_conn *conn);
// The stream ended while the handshake ran (os_error: the socket's error number, 0 for the
// peer's close): the bytes it brought are judged first, then the failure is kept as it
// happened (closed before any byte, not TLS, closed during the handshake).
void tls_handshake_broken(qel_conn *conn, int os_error);
// The TCP connect under the handshake failed with that error number: kept as the failure.
void tls_connect_failed(qel_conn *conn, int os_error);

// The filters: decoder returns the plain bytes delivered (0 while waiting; a close_notify
// sets tls_peer_closed), encoder the plain bytes taken; negative: QEL_E_TLS_RECORD.
int tls_decoder(qel_conn *conn, uint32_t serial);
int tls_encoder(qel_conn *conn, uint32_t serial);
// Received bytes inside the session not yet delivered; output not yet in the raw buffer.
int tls_input_waiting(const qel_conn *conn);
int tls_output_waiting(const qel_conn *conn);
// Moves the session's output into the raw send buffer, as far as it has room.
void tls_flush_output(qel_conn *conn);
// A closing connection, once its plain output is encoded: close_notify, once.
void tls_send_close_notify(qel_conn *conn);
// Frees the session (the record is being given back).
void tls_conn_release(qel_conn *conn);

// 1: conn carries TLS.
static inline int tls_conn(const qel_conn *conn)
{
    return (conn->cipher_flags & QEL_TLS) != 0;
}

#endif
