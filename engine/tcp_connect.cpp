// tcp: connections made by a context: the connect call and the accept of the poll.
#include "engine/circ.h"
#include "engine/keyex.h"
#include "engine/tcp.h"
#include "engine/tls.h"
#include "engine/util.h"

#include <cstring>

namespace
{

// Sockets that the select sets would have to hold with one more connection.
bool fdsets_have_room()
{
    if (!tcp_poll_fdsets_limit()) return true;
    int sockets = conn_pool >= 0 ? qel_array_used_count(conn_pool) : 0;
    for (void *p = qel_array_first(tcpctx_pool); p != nullptr; p = qel_array_next(tcpctx_pool, p))
        if (static_cast<tcpcontext *>(p)->listen) sockets++;
    return sockets + 1 <= osdep_fdset_capacity();
}

// Clears what the release of an unfinished connection looks at.
void start_record(qel_conn *c)
{
    linbuf_unset(&c->plain_recv);
    linbuf_unset(&c->raw_recv);
    linbuf_unset(&c->plain_send);
    linbuf_unset(&c->raw_send);
    linbuf_unset(&c->circ_buffer);
    c->state_buffer = nullptr;
    c->state_buffer_size = 0;
    c->state_buffer_array = -1;
    c->serial = 0;
    c->freeing = 0;
    c->end_reason = 0;
    tls_conn_reset(c);
}

// Takes and zeroes a state buffer when the context has them; false on shortage.
bool take_state_buffer(tcpcontext *context, qel_conn *c)
{
    // A negative array id means the context has no state buffers. That is success, and
    // c->state_buffer stays null.
    if (context->state_buffer_array < 0) return true;
    void *state = qel_alloc_array_object(context->state_buffer_array);
    if (state == nullptr) return false;
    memset(state, 0, (size_t)context->state_buffer_size);
    c->state_buffer = state;
    c->state_buffer_size = context->state_buffer_size;
    c->state_buffer_array = context->state_buffer_array;
    return true;
}

// Only a connection with cipher flags reads the negotiation and cipher areas: a plain one
// leaves those pages of its record untouched, so they cost no memory.
void clear_cipher_state(qel_conn *c)
{
    c->decoder_initialized = 0;
    c->encoder_initialized = 0;
    c->keyex_state = KEYEX_STATE_IDLE;
    if (c->cipher_flags == 0) return;
    c->decoder_state = nullptr; // given back with the record's last cipher connection
    c->encoder_state = nullptr;
    c->keyex_generator[0] = '\0';
    c->keyex_private[0] = '\0';
    c->keyex_modulus[0] = '\0';
    c->keyex_public[0] = '\0';
    c->keyex_peer_public[0] = '\0';
    c->recv_key[0] = 0;
    c->send_key[0] = 0;
}

// Every field of a new connection but its endpoints and buffers.
void fill_record(tcpcontext *context, qel_conn *c, int sock, int server_side)
{
    c->sock = sock;
    c->closing = 0;
    c->connected = 0;
    c->cipher_flags = context->flags;
    c->secret_key_length = context->secret_key_length;
    clear_cipher_state(c);
    c->server_side = server_side;
    c->decoder = context->decoder;
    c->parser = context->parser;
    c->encoder = context->encoder;
    c->acceptwatcher = context->acceptwatcher;
    c->closewatcher = context->closewatcher;
    c->record_handler = context->record_handler;
    c->context = context;
    c->last_activity = qel_engine_time();
    c->timeout = context->timeout;
    c->pool_index = qel_array_index_of(conn_pool, c);
    c->circ_array_id = context->circ_array_id;
    c->circ_table_row = context->circ_table_row;
    c->circ_closewatcher = context->circ_closewatcher;
    c->parse_iterations = context->parse_iterations;
    c->serial = conn_next_serial(context, c);
}

// The four buffers, in the order plain receive, raw receive, plain send, raw send.
bool take_buffers(tcpcontext *context, qel_conn *c)
{
    bool ok = linbuf_init(&c->plain_recv, context->plain_recv_array) == 0 &&
              linbuf_init(&c->raw_recv, context->raw_recv_array) == 0 &&
              linbuf_init(&c->plain_send, context->plain_send_array) == 0 &&
              linbuf_init(&c->raw_send, context->raw_send_array) == 0;
    c->plain_recv.wipe = c->raw_recv.wipe = context->wipe_received;
    c->plain_send.wipe = c->raw_send.wipe = context->wipe_sent;
    c->plain_send.ring = 1; // the application's writes never wait for a compaction
    return ok;
}

// Common failure exit of connect. c is null until a record was taken; after that the record is
// released here and must not be used again. The caller gets the null handle and finds the reason
// in qel_errno.
conn_t connect_fail(qel_conn *c, int sock, int code)
{
    if (c != nullptr) conn_release_unfinished(c);
    osdep_close(sock);
    // Set last, so that an error code left behind by the release or the close cannot replace the
    // real reason.
    qel_errno = code;
    return conn_t{nullptr, 0};
}

// Steps after the connection record exists; 0 or the failing step's code.
int finish_connect(tcpcontext *context, qel_conn *c, int sock, const char *host)
{
    if (!take_state_buffer(context, c)) {
        qel_log_error("Bug:7112 connect: statebuf shortage\n");
        return QEL_E_NOMEM;
    }
    fill_record(context, c, sock, 0);
    if (!take_buffers(context, c)) {
        qel_log_verbose("connect: cannot allocate send/recv buf\n");
        return QEL_E_NOMEM;
    }
    if (context->nodelay && osdep_set_nodelay(sock) < 0) {
        qel_log_verbose("Fatal:1213 setsockopt() fail: %s\n", osdep_error_text());
        return QEL_E_SOCKOPT;
    }
    if (qel_set_so_sndbuf(sock) < 0)
        qel_log_verbose("tcpcontext_connect: cannot set so_sndbuf. ignoring.\n");
    if (osdep_set_sndlowat(sock) < 0)
        qel_log_verbose("tcpcontext_connect: cannot set so_sndlowat. ignoring.\n");
    if (tls_conn(c)) return tls_conn_start(c, host);
    if (c->cipher_flags != 0) {
        int rc = keyex_start_client(c);
        if (rc < 0) {
            qel_log_error("Fatal:1214 keyex_start_client fail on fd:%d\n", sock);
            return rc;
        }
    }
    return 0;
}

} // namespace

namespace
{

// The checks before any socket is made; true when the call may go on (else qel_errno says).
bool connect_allowed(tcpcontext *context)
{
    if (qel_tcpcontext_connection_count(context) < 0) {
        qel_errno = QEL_E_INVAL;
        return false;
    }
    if (!fdsets_have_room()) {
        qel_log_verbose("Warning:4227 qel_tcpcontext_connect: fd set capacity %d reached\n",
                        osdep_fdset_capacity());
        qel_errno = QEL_E_FULL;
        return false;
    }
    return true;
}

conn_t connect_refused(int code)
{
    qel_log_verbose("tcp.c : connect: returning null_ct %p, %d\n", (void *)nullptr, 0);
    return connect_fail(nullptr, -1, code);
}

// The socket, its connect and the connection record; host is what TLS checks.
conn_t open_connection(tcpcontext *context, const qel_address_t *address, int port,
                       const char *host)
{
    int sock = osdep_socket_for(address);
    if (sock < 0) return connect_fail(nullptr, -1, QEL_E_SOCKET);
    if (context->nonblock_connect && osdep_set_nonblock(sock) < 0)
        return connect_fail(nullptr, sock, QEL_E_SOCKOPT);
    if (qel_socket_set_keepalive(sock) < 0)
        qel_log_error("warning: failed to set KEEPALIVE socket option\n");
    unsigned char remote[OSDEP_ADDRESS_MAX];
    unsigned char local[OSDEP_ADDRESS_MAX];
    int32_t remote_length = 0;
    int32_t local_length = 0;
    uint16_t local_port = 0;
    if (osdep_connect(sock, address, port, remote, &remote_length, local, &local_length,
                      &local_port) < 0) {
        osdep_close(sock);
        return connect_refused(QEL_E_CONNECT);
    }
    qel_log_verbose("Note:10202 connect ok on %d\n", sock);
    qel_conn *c = conn_alloc();
    if (c == nullptr) return connect_fail(nullptr, sock, QEL_E_FULL);
    start_record(c);
    memcpy(c->peer_address, remote, sizeof remote);
    c->peer_address_length = remote_length;
    c->peer_port = (uint16_t)port;
    memcpy(c->local_address, local, sizeof local);
    c->local_address_length = local_length;
    c->local_port = local_port;
    int rc = finish_connect(context, c, sock, host);
    if (rc < 0) return connect_fail(c, sock, rc);
    context->connection_count++;
    tcp_poll_conn_started(c);
    qel_errno = 0;
    return conn_t{c, c->serial};
}

} // namespace

conn_t qel_tcpcontext_connect(tcpcontext *context, const char *host, int port)
{
    if (host == nullptr) return connect_fail(nullptr, -1, QEL_E_INVAL);
    if (!connect_allowed(context)) return connect_fail(nullptr, -1, qel_errno);
    qel_address_t address;
    int rc = osdep_resolve_connect(host, &address);
    // The resolver's own code goes up: a name that does not exist is not a refused connect.
    if (rc < 0) return connect_refused(rc);
    return open_connection(context, &address, port, host);
}

conn_t qel_tcpcontext_connect_address(tcpcontext *context, const qel_address_t *address, int port,
                                      const char *name)
{
    if (address == nullptr || (address->length != 4 && address->length != 16))
        return connect_fail(nullptr, -1, QEL_E_INVAL);
    if (!connect_allowed(context)) return connect_fail(nullptr, -1, qel_errno);
    char text[QEL_ADDRESS_TEXT_MAX];
    if (name == nullptr && qel_address_text(address, text, (int)sizeof text) >= 0) name = text;
    return open_connection(context, address, port, name);
}

namespace
{

// The refusals before a record is taken; true when the socket was closed.
bool refuse_accept(tcpcontext *context, int sock, const unsigned char *peer, int peer_length)
{
    // The filter is asked only while the context accepts and is below its limit, so it logs
    // nothing for peers turned away by the first two tests.
    if (!context->accepting) {
        qel_log_verbose("Warning:4312 tcpcontext_try_accept: no more accept\n");
    } else if (context->connection_count >= context->max_connections) {
        qel_log_verbose("Warning:4225 qel_tcpcontext_create: reached max connection num %d\n",
                        context->max_connections);
    } else if (ipv4filter_check(context, peer, peer_length, "conn") != 0) {
        // refused by the filter, which logs
    } else if (!fdsets_have_room()) {
        qel_log_verbose("Warning:4226 tcpcontext_try_accept: fd set capacity %d reached\n",
                        osdep_fdset_capacity());
    } else {
        return false;
    }
    osdep_close(sock);
    return true;
}

// Set-up of an accepted connection's record; false when it was released again.
bool build_accepted(tcpcontext *context, qel_conn *c, int sock)
{
    if (!take_state_buffer(context, c)) {
        qel_log_error("Bug:7109 state buffer is full.(accept)\n");
        return false;
    }
    if (context->state_buffer_array >= 0)
        qel_log_verbose("Note:10342 allocated state buffer for conn.\n");
    fill_record(context, c, sock, 1);
    if (circ_attach_buffer(context, c) < 0) {
        qel_log_verbose("accept: cannot allocate circ buf\n");
        return false;
    }
    if (!take_buffers(context, c)) {
        qel_log_verbose("accept: cannot allocate send/recv buf\n");
        return false;
    }
    return !tls_conn(c) || tls_conn_start(c, nullptr) == 0;
}

} // namespace

int tcpcontext_try_accept(tcpcontext *context)
{
    unsigned char peer[OSDEP_ADDRESS_MAX];
    unsigned char local[OSDEP_ADDRESS_MAX];
    int32_t peer_length = OSDEP_ADDRESS_MAX;
    int32_t local_length = 0;
    uint16_t peer_port = 0;
    uint16_t local_port = 0;
    int sock = osdep_accept(context->listen_sock, peer, &peer_length, &peer_port, local,
                            &local_length, &local_port, context->port);
    if (sock < 0) return 0;
    if (refuse_accept(context, sock, peer, peer_length)) return 1;
    qel_conn *c = conn_alloc();
    if (c == nullptr) {
        qel_log_verbose("Warning:4102 tcp: conn_alloc fail no more accept. max:%d port:%d\n",
                        context->max_connections, context->port);
        osdep_close(sock);
        return 1;
    }
    start_record(c);
    memcpy(c->peer_address, peer, sizeof peer);
    c->peer_address_length = peer_length;
    c->peer_port = peer_port;
    memcpy(c->local_address, local, sizeof local);
    c->local_address_length = local_length;
    c->local_port = local_port;
    if (!build_accepted(context, c, sock)) {
        conn_release_unfinished(c);
        osdep_close(sock);
        return 1;
    }
    qel_log_verbose("Note:10200 new connection fd:%d I:%d sbuflen:%d\n", sock, c->pool_index,
                    c->plain_recv.capacity);
    if (context->nodelay && osdep_set_nodelay(sock) < 0)
        qel_log_error("Fatal:1209 setsockopt() fail. os_err:%s\n", osdep_error_text());
    if (osdep_set_sndlowat(sock) < 0)
        qel_log_verbose("try_accept: cannot set sndlowat. ignoring.\n");
    context->connection_count++;
    tcp_poll_conn_started(c);
    uint32_t serial = c->serial;
    if (context->admitwatcher != nullptr && context->admitwatcher(c, serial) < 0) {
        if (c->serial == serial) qel_conn_free(c, 0, 0);
        return 1;
    }
    if (context->acceptwatcher != nullptr && c->cipher_flags == 0 && c->serial == serial) {
        if (context->acceptwatcher(c, serial) < 0 && c->serial == serial) {
            qel_log_verbose("Warning:4103 tcp: acceptwatcher fail fd:%d\n", sock);
            qel_conn_free(c, 0, 0);
        }
    }
    return 1;
}
