// conn: connection records, handles, writes, close and free, and the I/O pass.
#include "engine/conn.h"

#include "engine/cipher.h"
#include "engine/circ.h"
#include "engine/keyex.h"
#include "engine/tcp.h"
#include "engine/util.h"

#include <cstring>

// Connections live in one pool and are named by pointer plus serial, where serial 0 marks a record
// not in use. Writing only queues bytes in the plain send buffer, and closing only sets a flag;
// both then mark the connection busy, leaving the sending and the tear-down to the poll. The
// tear-down itself is qel_conn_free, which runs the callbacks while the handle is still good and
// then zeroes the serial, so that handles still held elsewhere stop matching.
int conn_pool = -1;

uintptr_t conn_pool_base;
uintptr_t conn_pool_bytes;

int conn_pool_create(int count)
{
    // Success without a pool: conn_pool stays -1, so conn_alloc later answers QEL_E_NO_CONN_ARRAY.
    if (count <= 0) return 0;
    int index = qel_init_array(sizeof(qel_conn), count, "conn");
    if (index < 0) return util_fail(QEL_E_NOMEM);
    conn_pool = index;
    // conn_in_pool takes the records to lie back to back from here. With count 3, base plus two
    // record sizes passes, base plus three is out of range, and an address inside a record fails
    // the remainder test.
    conn_pool_base = reinterpret_cast<uintptr_t>(qel_array_object_at(index, 0));
    conn_pool_bytes = sizeof(qel_conn) * (uintptr_t)count;
    qel_errno = 0;
    return 0;
}

qel_conn *conn_alloc(void)
{
    if (conn_pool < 0) {
        qel_errno = QEL_E_NO_CONN_ARRAY;
        return nullptr;
    }
    return static_cast<qel_conn *>(qel_alloc_array_object(conn_pool));
}

int conn_is_live(const qel_conn *conn)
{
    // The pool test comes first, so a foreign pointer is refused before its serial is read.
    return conn_in_pool(conn) && conn->serial != 0;
}

int conn_negotiating(const qel_conn *conn)
{
    // Without cipher flags a connection is never negotiating, whatever keyex_state holds.
    return conn->cipher_flags != 0 && conn->keyex_state != KEYEX_STATE_DONE;
}

int conn_awaiting_connect(const qel_conn *conn)
{
    return conn->context->nonblock_connect && !conn->connected;
}

void conn_release_unfinished(qel_conn *conn)
{
    linbuf_release(&conn->plain_recv);
    linbuf_release(&conn->raw_recv);
    linbuf_release(&conn->plain_send);
    linbuf_release(&conn->raw_send);
    linbuf_release(&conn->circ_buffer);
    if (conn->state_buffer_array >= 0 && conn->state_buffer != nullptr)
        qel_free_array_object(conn->state_buffer_array, conn->state_buffer);
    conn->state_buffer = nullptr;
    conn->serial = 0;
    cipher_conn_release(conn);
    qel_free_array_object(conn_pool, conn);
}

int qel_conn_is_valid(qel_conn *conn, uint32_t serial)
{
    // Serial 0 has to be refused here: a record not in use carries it too and would otherwise
    // match.
    if (serial == 0 || conn == nullptr) {
        qel_errno = QEL_E_INVAL;
        return 0;
    }
    if (!conn_in_pool(conn)) {
        qel_log_verbose("conn.c : bad pointer %p\n", static_cast<void *>(conn));
        qel_errno = QEL_E_INVAL;
        return 0;
    }
    qel_errno = conn->serial == serial ? 0 : QEL_E_INVAL;
    return conn->serial == serial ? 1 : 0;
}

int conn_send_space(const qel_conn *conn)
{
    if (conn->context->nonblock_connect && !conn->connected) return 0;
    if (conn_negotiating(conn)) return 0;
    // The same sum serves a ring. With capacity 100, start 80 and end 120, 40 bytes are unread and
    // 100 + 80 - 120 = 60 are free.
    return linbuf_space(&conn->plain_send);
}

int qel_conn_writable(qel_conn *conn, uint32_t serial)
{
    if (!conn_handle_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    return conn_send_space(conn);
}

// Checks only the closing flag itself. Callers rule out a bad handle, a negotiation and an
// unfinished connect first: qel_conn_write by its own tests, qel_protocol_write_bin16 because
// conn_send_space is then 0.
int conn_append_parts(qel_conn *conn, const void *first, int first_length, const void *second,
                      int second_length)
{
    if (conn->closing) return util_fail(QEL_E_CLOSING);
    if (qel_settings.io_trace && first_length > 0)
        qel_log_verbose("\nconn_write(serial:%d len:%d)\n", conn->serial, first_length);
    if (qel_settings.io_trace && second_length > 0)
        qel_log_verbose("\nconn_write(serial:%d len:%d)\n", conn->serial, second_length);
    int length = linbuf_append_pair(&conn->plain_send, first, first_length, second, second_length);
    // Nothing was queued, so the poll is not told. The trace lines above have been logged all the
    // same.
    if (length < 0) return util_fail(QEL_E_FULL);
    tcp_poll_conn_busy(conn);
    qel_errno = 0;
    return length;
}

int qel_conn_write(qel_conn *conn, uint32_t serial, const void *bytes, int length)
{
    // The order of the tests decides the error reported: a pointer outside the pool is
    // QEL_E_INVAL, a stale or zero serial QEL_E_BAD_SERIAL, and a connection both negotiating and
    // unconnected QEL_E_NEGOTIATING. A length of 0 is an error here.
    if (conn == nullptr || bytes == nullptr || length <= 0) return util_fail(QEL_E_INVAL);
    if (!conn_in_pool(conn)) return util_fail(QEL_E_INVAL);
    if (serial == 0 || conn->serial != serial) return util_fail(QEL_E_BAD_SERIAL);
    if (conn_negotiating(conn)) return util_fail(QEL_E_NEGOTIATING);
    if (conn->context->nonblock_connect && !conn->connected) return util_fail(QEL_E_NOT_CONNECTED);
    return conn_append_parts(conn, bytes, length, nullptr, 0);
}

void qel_conn_close(qel_conn *conn, uint32_t serial)
{
    if (!qel_conn_is_valid(conn, serial)) {
        qel_errno = QEL_E_INVAL;
        return;
    }
    if (conn->closing) {
        qel_log_verbose("qel_conn_close: already closed serial: %d\n", serial);
        qel_errno = QEL_E_ALREADY_CLOSED;
        return;
    }
    // From here conn_append_parts refuses new bytes, while those already queued stay in the
    // buffers.
    conn->closing = 1;
    tcp_poll_conn_busy(conn);
    qel_errno = 0;
}

// Forgets the caller's handle only; the connection stays open.
void qel_conn_clear(conn_t *handle)
{
    if (handle != nullptr) {
        handle->conn = nullptr;
        handle->serial = 0;
    }
    qel_errno = 0;
}

void *qel_conn_get_state_buffer(qel_conn *conn, uint32_t serial, int32_t *size)
{
    if (!qel_conn_is_valid(conn, serial)) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    // A connection without a state buffer gives null, size 0 and qel_errno 0, so only qel_errno
    // tells it from a bad handle, which leaves size unwritten.
    if (size != nullptr) *size = conn->state_buffer != nullptr ? conn->state_buffer_size : 0;
    qel_errno = 0;
    return conn->state_buffer;
}

int qel_conn_get_peer(qel_conn *conn, uint32_t serial, uint32_t *address, uint16_t *port)
{
    if (!qel_conn_is_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    // Set before the length test, so a peer whose address is not 4 bytes still yields its port
    // along with QEL_E_UNSUPPORTED.
    if (port != nullptr) *port = conn->peer_port;
    if (conn->peer_address_length != 4) {
        if (address != nullptr) *address = 0;
        return util_fail(QEL_E_UNSUPPORTED);
    }
    if (address != nullptr) memcpy(address, conn->peer_address, 4);
    qel_errno = 0;
    return 0;
}

int qel_conn_get_peer_address(qel_conn *conn, uint32_t serial, qel_address_t *address,
                              uint16_t *port)
{
    if (!qel_conn_is_valid(conn, serial) || address == nullptr) return util_fail(QEL_E_INVAL);
    memset(address, 0, sizeof *address);
    address->length = conn->peer_address_length;
    memcpy(address->bytes, conn->peer_address, sizeof address->bytes);
    if (port != nullptr) *port = conn->peer_port;
    qel_errno = 0;
    return 0;
}

int qel_conn_connected(qel_conn *conn, uint32_t serial)
{
    if (!conn_handle_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    // A connection whose context connects in blocking mode counts as connected from the start.
    return !conn->context->nonblock_connect || conn->connected ? 1 : 0;
}

void conn_trim(qel_conn *conn)
{
    linbuf_trim(&conn->plain_recv);
    linbuf_trim(&conn->raw_recv);
    linbuf_trim(&conn->plain_send);
    linbuf_trim(&conn->raw_send);
    linbuf_trim(&conn->circ_buffer);
}

int qel_conn_free(qel_conn *conn, int notify, int reason)
{
    if (!conn_is_live(conn)) return util_fail(QEL_E_INVAL);
    if (conn->freeing) return util_fail(QEL_E_ALREADY_CLOSED);
    // A watcher or finalizer below that frees this connection again gets QEL_E_ALREADY_CLOSED
    // instead of running the tear-down twice.
    conn->freeing = 1;
    // Kept in locals because both are needed after the record's serial is zeroed and the record
    // given back.
    uint32_t serial = conn->serial;
    tcpcontext *context = conn->context;
    if (notify && conn->closewatcher != nullptr) conn->closewatcher(conn, serial, reason);
    // The finalizer runs even when notify is 0, and after the close watcher. Serial and buffers
    // are still in place for both.
    if (context->finalizer != nullptr) {
        qel_log_verbose("qel_conn_free: calling finalizer serial: %d\n", serial);
        context->finalizer(conn, serial);
    }
    circ_conn_closed(conn); // no circ may outlive the connection that carries it
    osdep_shutdown(conn->sock);
    osdep_close(conn->sock);
    conn->sock = -1;
    linbuf_release(&conn->plain_recv);
    linbuf_release(&conn->raw_recv);
    linbuf_release(&conn->plain_send);
    linbuf_release(&conn->raw_send);
    linbuf_release(&conn->circ_buffer);
    conn->previous_serial = serial;
    // The I/O pass compares this field with the serial it started with after each decoder, parser
    // or encoder call, and stops when they differ.
    conn->serial = 0;
    conn->freeing = 0;
    qel_free_array_object(conn_pool, conn);
    cipher_conn_release(conn);
    if (conn->state_buffer_array >= 0 && conn->state_buffer != nullptr) {
        qel_free_array_object(conn->state_buffer_array, conn->state_buffer);
        conn->state_buffer = nullptr;
        qel_log_verbose("Note:10347 freed state buffer for conn\n");
    }
    context->connection_count--;
    qel_errno = 0;
    return 0;
}
