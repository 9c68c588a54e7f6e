// conn: the I/O pass run by every poll for every connection: read, write, negotiate or
// decode, encode, parse. A step that frees the connection ends the pass.
#include "engine/conn.h"

#include "engine/cipher.h"
#include "engine/keyex.h"
#include "engine/tcp.h"
#include "engine/tls.h"
#include "engine/util.h"

namespace
{

// Carries one connection's bytes through its four buffers: socket to raw_recv, decoder to
// plain_recv, parser and handler to plain_send, encoder to raw_send, and from there to the socket.
// Reading and writing come first and parsing last, so an answer queued by the parser is encoded in
// a later pass and sent in one after that. A step that frees the connection returns false, which
// stops the pass.
void touch(qel_conn *conn)
{
    conn->last_activity = qel_engine_time();
}

// A freed record may already serve another connection, but its memory stays in the pool, so
// comparing the serial after a callback shows whether it is still the same user.
bool still_same(const qel_conn *conn, uint32_t serial)
{
    return conn->serial == serial;
}

// Received bytes the decoder has yet to look at (TLS keeps some inside its session).
int32_t input_waiting(const qel_conn *conn)
{
    return linbuf_used(&conn->raw_recv) + (tls_conn(conn) ? tls_input_waiting(conn) : 0);
}

int32_t bytes_waiting(const qel_conn *conn)
{
    return input_waiting(conn) + linbuf_used(&conn->plain_recv);
}

ConnProgress progress_of(const qel_conn *conn)
{
    bool tls = tls_conn(conn);
    return ConnProgress{linbuf_used(&conn->plain_recv),    linbuf_used(&conn->plain_send),
                        linbuf_used(&conn->raw_recv),      linbuf_used(&conn->raw_send),
                        tls ? tls_input_waiting(conn) : 0, tls ? tls_output_waiting(conn) : 0};
}

bool same_progress(const ConnProgress &a, const ConnProgress &b)
{
    return a.plain_recv == b.plain_recv && a.plain_send == b.plain_send &&
           a.raw_recv == b.raw_recv && a.raw_send == b.raw_send && a.tls_in == b.tls_in &&
           a.tls_out == b.tls_out;
}

// At the end of the stream nothing more will arrive, so every complete record already
// received goes to the parser now, all in this pass: pacing them one per heartbeat would
// only keep a dead connection alive for no gain, and a peer that answers and then closes
// (a refused login) must be heard. The send-space wait does not apply, since nothing can
// be sent any more. Returns false when a filter or the parser ended the connection.
bool drain_received(qel_conn *conn, uint32_t serial)
{
    for (;;) {
        int32_t before = bytes_waiting(conn);
        if (input_waiting(conn) > 0) {
            int rc = conn->decoder(conn, serial);
            if (!still_same(conn, serial)) return false;
            if (rc < 0) {
                qel_log_verbose(
                    "Note:10324 conn_t detected decoding error on fd %d error code: %d\n",
                    conn->sock, rc);
                qel_conn_free(conn, 1, QEL_CLOSE_DECODING);
                return false;
            }
        }
        if (linbuf_used(&conn->plain_recv) > 0 && conn->parser != nullptr) {
            int rc = conn->parser(conn, serial);
            if (!still_same(conn, serial)) return false;
            if (rc < 0) {
                qel_log_verbose(
                    "Note:10326 conn_t detected protocol error on fd %d error code: %d\n",
                    conn->sock, rc);
                qel_conn_free(conn, 1, QEL_CLOSE_PROTOCOL);
                return false;
            }
        }
        if (bytes_waiting(conn) == before) return true; // only an incomplete record is left
    }
}

// A broken stream (os_error: the socket's error number, 0 for the peer's close): freed
// without notice while negotiating, else with reason 1 once the complete records it had
// already delivered have been parsed.
void free_broken(qel_conn *conn, int os_error)
{
    uint32_t serial = conn->serial;
    // A TLS handshake judges its last bytes first (and may even complete with them); one
    // whose connect failed never began.
    if (conn_negotiating(conn) && tls_conn(conn)) {
        if (conn_awaiting_connect(conn))
            tls_connect_failed(conn, os_error);
        else
            tls_handshake_broken(conn, os_error);
    }
    if (!still_same(conn, serial)) return;
    if (conn_negotiating(conn)) {
        qel_conn_free(conn, 0, 0);
        return;
    }
    // Records TLS delivered are genuine; only what may have followed them is unknown.
    if (tls_conn(conn) && !conn->tls_peer_closed)
        qel_log_verbose("Note:10357 tls: end of stream without close_notify on fd %d\n",
                        conn->sock);
    if (drain_received(conn, conn->serial)) qel_conn_free(conn, 1, QEL_CLOSE_EOF);
}

// The most one read or write step moves.
int32_t io_chunk(const qel_conn *conn)
{
    return tls_conn(conn) ? TLS_IO_CHUNK : CONN_IO_CHUNK;
}

// The plain filters, which a direct read or send makes needless.
bool plain_in(const qel_conn *conn)
{
    return conn->decoder == plain_decoder && !conn_negotiating(conn);
}

bool plain_out(const qel_conn *conn)
{
    return conn->encoder == plain_encoder && !conn_negotiating(conn);
}

// How much one read asks for.
int32_t read_want(qel_conn *conn, linbuf *input)
{
    int32_t n = linbuf_space(input);
    return n > io_chunk(conn) ? io_chunk(conn) : n;
}

// Reads into the buffer the stream's input goes to. Returns false when the connection is
// gone.
bool io_read(qel_conn *conn)
{
    linbuf *input = conn_input(conn);
    int32_t n = read_want(conn, input);
    if (n <= 0) return true;
    unsigned char *tail = linbuf_room(input, n, &n);
    if (tail == nullptr || n <= 0) return true;
    int would_block = 0;
    int got = osdep_recv(conn->sock, tail, n, &would_block);
    if (got > 0) {
        linbuf_commit(input, got);
        if (conn->context->touch_on_read) touch(conn);
        if (qel_settings.io_trace) {
            qel_log_verbose("\nread() %d bytes from %d\n", got, conn->sock);
            qel_hexdump(tail, got);
        }
        return true;
    }
    if (would_block) return true;
    if (got == 0)
        qel_log_verbose("Note:10320 conn_t detected EOF on fd %d\n", conn->sock);
    else
        qel_log_verbose("Note:10321 conn_t detected read error on fd %d\n", conn->sock);
    free_broken(conn, got == 0 ? 0 : osdep_last_error());
    return false;
}

// One send of what the output buffer holds, at most a chunk: the bytes sent (0: none, or the
// socket is full), or -1 when the send failed (*offered: how many it was asked to take).
int send_chunk(qel_conn *conn, int *offered)
{
    linbuf *output = conn_output(conn);
    int32_t waiting = 0;
    unsigned char *bytes = linbuf_peek(output, &waiting);
    *offered = waiting > io_chunk(conn) ? io_chunk(conn) : waiting;
    if (waiting <= 0) return 0;
    int would_block = 0;
    int sent = osdep_send(conn->sock, bytes, *offered, &would_block);
    conn->write_blocked = would_block || (sent > 0 && sent < *offered);
    if (sent > 0) {
        if (qel_settings.io_trace) {
            qel_log_verbose("\nwrite(%d,...,%d) returns %d\n", conn->sock, *offered, sent);
            qel_hexdump(bytes, sent);
        }
        linbuf_consume(output, nullptr, sent);
        if (conn->context->touch_on_write) touch(conn);
        return sent;
    }
    return would_block ? 0 : -1;
}

// A non-blocking connect whose socket is ready has ended, made or failed: its socket error
// says which, before a read or send would tell it as something else. Returns false when it
// failed and the connection is gone.
bool io_connect_made(qel_conn *conn)
{
    int err = osdep_connect_error(conn->sock);
    if (err == 0) return true;
    qel_log_verbose("Note:10327 conn_t detected connect failure on fd %d (%s)\n", conn->sock,
                    osdep_strerror());
    free_broken(conn, err);
    return false;
}

bool io_write(qel_conn *conn)
{
    if (conn_awaiting_connect(conn)) {
        conn->connected = 1;
        osdep_local_address(conn->sock, conn->local_address, &conn->local_address_length,
                            &conn->local_port);
        return true;
    }
    int offered = 0;
    if (send_chunk(conn, &offered) >= 0) return true;
    qel_log_verbose("conn.c: os error is '%s' writelen is %d\n", osdep_error_text(), offered);
    qel_log_verbose("Note:10322 conn_t detected write error on fd %d (%s)\n", conn->sock,
                    osdep_error_text());
    free_broken(conn, osdep_last_error());
    return false;
}

// The negotiation step of the connection's kind. A TLS handshake is stepped in every pass:
// it also times out, and its output may wait for room in the raw send buffer.
int negotiate(qel_conn *conn)
{
    if (tls_conn(conn)) return tls_handshake_step(conn);
    return conn->server_side ? keyex_server_step(conn) : keyex_client_step(conn);
}

bool io_negotiate_or_decode(qel_conn *conn, uint32_t serial)
{
    if (conn_negotiating(conn) && (tls_conn(conn) || linbuf_used(&conn->raw_recv) > 0)) {
        int rc = negotiate(conn);
        if (!still_same(conn, serial)) return false;
        if (rc < 0) {
            qel_log_verbose("Note:10323 conn_t detected encryption negotiation error on fd %d "
                            "error code:%d\n",
                            conn->sock, rc);
            qel_conn_free(conn, 0, 0);
            return false;
        }
        // Key-exchange bytes after the last message wait for the next pass; TLS has
        // taken them into its session already and decodes them below.
        if (!tls_conn(conn) || conn_negotiating(conn)) return true;
    }
    if (conn_negotiating(conn)) return true;
    for (int32_t i = 0; i <= conn->parse_iterations; i++) {
        if (input_waiting(conn) <= 0) break;
        int rc = conn->decoder(conn, serial);
        if (!still_same(conn, serial)) return false;
        if (rc < 0) {
            qel_log_verbose("Note:10324 conn_t detected decoding error on fd %d error code: %d\n",
                            conn->sock, rc);
            qel_conn_free(conn, 1, QEL_CLOSE_DECODING);
            return false;
        }
    }
    return true;
}

bool io_encode(qel_conn *conn, uint32_t serial)
{
    if (plain_out(conn)) return true; // sent from where the application wrote it
    bool tls_output = tls_conn(conn) && tls_output_waiting(conn) > 0;
    if (linbuf_used(&conn->plain_send) <= 0 && !tls_output) return true;
    int rc = conn->encoder(conn, serial);
    if (!still_same(conn, serial)) return false;
    if (rc < 0) {
        qel_log_verbose("Note:10325 conn_t detected encoding error on fd %d error code: %d\n",
                        conn->sock, rc);
        qel_conn_free(conn, 1, QEL_CLOSE_ENCODING);
        return false;
    }
    return true;
}

void io_parse(qel_conn *conn, uint32_t serial)
{
    if (linbuf_used(&conn->plain_recv) <= 0) return;
    if (conn->parser == nullptr) {
        qel_log_verbose("Warning:4300 qel_conn_io: conn does not have parser function. use "
                        "qel_tcpcontext_set_conn_parser\n");
        return;
    }
    for (int32_t i = 0; i < conn->parse_iterations; i++) {
        // Tested before each record, because the previous handler may have used up the space; the
        // record stays in plain_recv for a later pass.
        if (linbuf_space(&conn->plain_send) < conn->context->min_send_space) return;
        int rc = conn->parser(conn, serial);
        if (!still_same(conn, serial)) return;
        if (rc < 0) {
            qel_log_verbose("Note:10326 conn_t detected protocol error on fd %d error code: %d\n",
                            conn->sock, rc);
            qel_conn_free(conn, 1, QEL_CLOSE_PROTOCOL);
            return;
        }
        // Zero comes from an incomplete record or a handler that wants to stop; the remaining
        // bytes are kept.
        if (rc == 0) return;
    }
}

// The peer's close_notify ends the stream as an end of stream does (its records first,
// reason 1), but the peer still reads: the handler's answers to those records reach it, and
// then our own close_notify, which the poll sends once a closing connection's plain output
// is all encoded. Sent now, it would seal the session before the answers.
void end_by_close_notify(qel_conn *conn, uint32_t serial)
{
    if (!drain_received(conn, serial)) return;
    if (!conn->closing) {
        conn->closing = 1;
        conn->end_reason = QEL_CLOSE_EOF;
    }
    io_encode(conn, serial); // the answers given in this pass need not wait for the next
}

void conn_pass(qel_conn *conn, uint32_t serial, int readable, int writable)
{
    if ((readable || writable) && conn_awaiting_connect(conn) && !io_connect_made(conn)) return;
    if (readable && !io_read(conn)) return;
    if (writable && !io_write(conn)) return;
    if (!io_negotiate_or_decode(conn, serial)) return;
    if (!io_encode(conn, serial)) return;
    io_parse(conn, serial);
    if (still_same(conn, serial) && tls_conn(conn) && conn->tls_peer_closed && !conn->closing)
        end_by_close_notify(conn, serial);
}

} // namespace

linbuf *conn_input(qel_conn *conn)
{
    return plain_in(conn) && linbuf_used(&conn->raw_recv) == 0 ? &conn->plain_recv
                                                               : &conn->raw_recv;
}

linbuf *conn_output(qel_conn *conn)
{
    return plain_out(conn) && linbuf_used(&conn->raw_send) == 0 ? &conn->plain_send
                                                                : &conn->raw_send;
}

int conn_wants_input(qel_conn *conn)
{
    linbuf *input = conn_input(conn);
    return linbuf_room_ahead(input, read_want(conn, input)) > 0;
}

int conn_filter_work(const qel_conn *conn)
{
    return linbuf_used(&conn->raw_recv) > 0 ||
           (linbuf_used(&conn->plain_send) > 0 && !plain_out(conn));
}

int qel_conn_flush(qel_conn *conn, uint32_t serial)
{
    if (!qel_conn_is_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    if (conn->freeing || conn_output(conn) != &conn->plain_send || conn->write_blocked ||
        (conn->context->nonblock_connect && !conn->connected))
        return 0;
    // A failed send is left to the pass, which frees the connection with its reason; here,
    // inside another connection's handler, nobody expects it to go.
    int offered = 0;
    int sent = send_chunk(conn, &offered);
    return sent > 0 ? sent : 0;
}

int conn_io_write(qel_conn *conn)
{
    if (!conn_is_live(conn)) return 0;
    return io_write(conn) ? 0 : -1;
}

int conn_settled(const qel_conn *conn)
{
    return conn->settled_at.plain_recv >= 0 && same_progress(conn->settled_at, progress_of(conn));
}

void qel_conn_io(qel_conn *conn, int readable, int writable)
{
    if (!conn_is_live(conn)) return;
    uint32_t serial = conn->serial;
    ConnProgress before = progress_of(conn);
    conn_pass(conn, serial, readable, writable);
    if (!still_same(conn, serial)) return;
    // A partial record waits for the rest, a record for send room, a cipher block for its
    // last bytes: a pass that moved nothing is not worth repeating until something changes.
    ConnProgress after = progress_of(conn);
    conn->settled_at = after;
    if (!same_progress(before, after)) conn->settled_at.plain_recv = -1;
}
