// tcp: tcpcontext creation and destruction, per-context settings, filter and serials.
#include "engine/tcp.h"

#include "engine/cipher.h"
#include "engine/circ.h"
#include "engine/tls.h"
#include "engine/util.h"

#include <cstring>

// Creates, configures and destroys the contexts that hold the settings, listening socket and
// buffer arrays shared by a set of connections. qel_tcpcontext_create takes an element of
// tcpctx_pool, picks the filters, opens a listener for a server and makes the arrays; a failing
// step undoes the earlier ones. The setters then change one context once context_ok has confirmed
// the pointer. ipv4filter_check and tcpcontext_next_serial skip that test, so their callers must
// pass a live context. tcpctx_pool_create has to run before the first context is made.
int tcpctx_pool = -1;
uint32_t tcp_keyex_completed;
int tcp_in_poll;

namespace
{

// The key limits are in bytes: 4 to 56 is Blowfish's range of 32 to 448 bits.
enum {
    BLOWFISH_KEY_MIN = 4,
    BLOWFISH_KEY_MAX = 56,
    ARRAY_NAME_CHARS = 32,
};

// Looks the pointer up in the pool and requires the same address to be in use there, so null,
// foreign and destroyed contexts are refused before a field is read.
bool context_ok(const tcpcontext *context)
{
    if (context == nullptr || tcpctx_pool < 0) return false;
    int n = qel_array_index_of(tcpctx_pool, context);
    return n >= 0 && qel_array_used_object_at(tcpctx_pool, n) == context;
}

// Chooses the filters by the cipher flags; 0 or the refusal's code (logged).
int choose_filters(tcpcontext *c, uint32_t flags, int32_t key_length)
{
    if (flags & QEL_TLS) {
        const uint32_t others = QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_RIJNDAEL |
                                QEL_BLOCK_CIPHER_TWOFISH | QEL_BLOCK_CIPHER_ONLY_RECV |
                                QEL_BLOCK_CIPHER_ONLY_SEND;
        if (flags & others) {
            qel_log_error("Fatal:1235 tls: QEL_TLS cannot be combined with block cipher or "
                          "direction flags\n");
            return QEL_E_INVAL;
        }
        c->decoder = tls_decoder;
        c->encoder = tls_encoder;
        return 0;
    }
    if (flags & QEL_BLOCK_CIPHER_BLOWFISH) {
        c->decoder = blowfish_decoder;
        c->encoder = blowfish_encoder;
    } else if (flags & QEL_BLOCK_CIPHER_RIJNDAEL) {
        c->decoder = rijndael_decoder;
        c->encoder = rijndael_encoder;
    } else if (flags & QEL_BLOCK_CIPHER_TWOFISH) {
        qel_log_error("Fatal: Twofish algorithm is not supported now\n");
        return QEL_E_UNSUPPORTED;
    } else {
        c->decoder = plain_decoder;
        c->encoder = plain_encoder;
    }
    bool key_ok = true;
    if (flags & QEL_BLOCK_CIPHER_BLOWFISH)
        key_ok = key_length >= BLOWFISH_KEY_MIN && key_length <= BLOWFISH_KEY_MAX;
    else if (flags & (QEL_BLOCK_CIPHER_RIJNDAEL | QEL_BLOCK_CIPHER_TWOFISH))
        key_ok = key_length == 16 || key_length == 24 || key_length == 32;
    if (!key_ok) {
        qel_log_error("Fatal:1201 tcp: bad secret key length: %d\n", key_length);
        return QEL_E_KEYLEN;
    }
    bool only_recv = (flags & QEL_BLOCK_CIPHER_ONLY_RECV) != 0;
    bool only_send = (flags & QEL_BLOCK_CIPHER_ONLY_SEND) != 0;
    if (only_recv && only_send) {
        qel_log_error("Fatal: cannot use QEL_BLOCK_CIPHER_ONLY_RECV and "
                      "QEL_BLOCK_CIPHER_ONLY_SEND at the same time\n");
        return QEL_E_INVAL;
    }
    if (only_recv) c->encoder = plain_encoder;
    if (only_send) c->decoder = plain_decoder;
    if (flags != 0 && !cipher_streams_available()) {
        qel_log_error("Fatal:1202 tcp: encrypted streams are not available in this build\n");
        return QEL_E_UNSUPPORTED;
    }
    return 0;
}

void set_defaults(tcpcontext *c)
{
    c->accepting = 1;
    c->filter_count = 0;
    c->min_send_space = 0;
    c->serial_limit = 0;
    c->circs = nullptr;
    c->circ_array_id = -1;
    c->circ_array_size = 0;
    c->circ_scan_cursor = 0;
    c->circ_table_row = -1;
    c->circ_closewatcher = nullptr;
    c->circ_finalizer = nullptr;
    c->parse_iterations = 1;
    c->touch_on_read = 1;
    c->touch_on_write = 0;
    c->wipe_received = 0;
    c->wipe_sent = 0;
    c->parser = nullptr;
    c->record_handler = nullptr;
    c->acceptwatcher = nullptr;
    c->admitwatcher = nullptr;
    c->closewatcher = nullptr;
    c->finalizer = nullptr;
    c->state_buffer_array = -1;
    c->plain_recv_array = -1;
    c->plain_send_array = -1;
    c->raw_recv_array = -1;
    c->raw_send_array = -1;
    c->listen_sock = -1;
    c->keyex_completed = 0;
}

// The listening socket of a server context; 0 or the failing step's code (logged).
int open_listener(tcpcontext *c, const char *address, int port)
{
    const char *shown = address != nullptr ? address : "(any)";
    int sock = osdep_listen_socket(address);
    if (sock < 0) {
        qel_log_error("Fatal:1204 socket() fail addr:%s port:%d os_err:%s\n", shown, port,
                      osdep_error_text());
        return sock;
    }
    int rc = 0;
    if (osdep_set_reuseaddr(sock) < 0) {
        qel_log_error("Fatal:1277 setsockopt(SO_REUSEADDR) fail:%s\n", osdep_error_text());
        rc = QEL_E_SOCKOPT;
    } else {
        if (qel_socket_set_keepalive(sock) < 0)
            qel_log_verbose("warning: qel_socket_set_keepalive fail (%s)\n", osdep_error_text());
        if (osdep_bind(sock, address, port) < 0) {
            qel_log_error("Fatal:1207 bind() error. os_err:%s addr:%s port:%d\n",
                          osdep_error_text(), shown, port);
            rc = QEL_E_BIND;
        }
    }
    if (rc == 0) {
        qel_log_verbose("qel_tcpcontext bound to local port %d\n", port);
        if (osdep_listen(sock) < 0) {
            qel_log_error("Fatal:1208 listen() error. os_err:%s addr:%s port:%d\n",
                          osdep_error_text(), shown, port);
            rc = QEL_E_LISTEN;
        } else if (osdep_set_nonblock(sock) < 0) {
            // An accept must never wait, even for a peer that vanished after the select.
            rc = QEL_E_NONBLOCK;
        }
    }
    if (rc < 0) {
        osdep_close(sock);
        return rc;
    }
    if (qel_set_so_sndbuf(sock) < 0)
        qel_log_error("qel_tcpcontext_create warning: cannot set SNDBUF size. ignoring.\n");
    c->listen_sock = sock;
    return 0;
}

// The name joins prefix and port, such as "rb8080". The longest, "stateb65535", is 11 characters
// and fits the buffer.
int make_array(const char *prefix, int port, uint32_t size, int count)
{
    char name[ARRAY_NAME_CHARS];
    qel_snprintf(name, sizeof name, "%s%d", prefix, port);
    return qel_init_array(size, count, name);
}

// Skips negative ids, both the -1 of an array never made and the code of one that failed.
// Resetting to -1 makes a second call harmless.
void end_arrays(tcpcontext *c)
{
    int *arrays[] = {&c->state_buffer_array, &c->plain_recv_array, &c->raw_recv_array,
                     &c->plain_send_array, &c->raw_send_array};
    for (int *a : arrays) {
        if (*a >= 0) qel_end_array(*a);
        *a = -1;
    }
}

// The state buffer array and the four buffer arrays; 0 or QEL_E_FULL.
int make_arrays(tcpcontext *c, uint32_t state_size)
{
    // Each array gets one element per possible connection up front: 1000 connections with
    // 8192-byte receive buffers take 8192000 bytes for "rb" alone.
    int count = c->max_connections;
    if (state_size > 0) {
        c->state_buffer_array = make_array("stateb", c->port, state_size, count);
        if (c->state_buffer_array < 0) {
            c->state_buffer_array = -1;
            qel_log_error("Fatal:1265 Memory shortage when creating tcpcontext state buffer\n");
            return QEL_E_FULL;
        }
        qel_log_verbose("Note:10345 qel_tcpcontext_create could allocate state buffer.\n");
    }
    uint32_t recv = (uint32_t)c->recv_buffer_size;
    uint32_t send = (uint32_t)c->send_buffer_size;
    // The raw sizes depend on the cipher flags, so choose_filters must have accepted the flags
    // before this point.
    uint32_t raw_recv = (uint32_t)cipher_raw_recv_size(c->flags, c->recv_buffer_size);
    uint32_t raw_send = (uint32_t)cipher_raw_send_size(c->flags, c->send_buffer_size);
    // The chain stops at the first failure and later ids keep their -1. The arrays already made
    // are left for the caller to end with end_arrays.
    if ((c->plain_recv_array = make_array("rb", c->port, recv, count)) < 0 ||
        (c->raw_recv_array = make_array("erb", c->port, raw_recv, count)) < 0 ||
        (c->plain_send_array = make_array("wb", c->port, send, count)) < 0 ||
        (c->raw_send_array = make_array("ewb", c->port, raw_send, count)) < 0)
        return QEL_E_FULL;
    return 0;
}

bool sizes_ok(int max_connections, int32_t recv_size, int32_t send_size, uint32_t state_size)
{
    // Leaves headroom so that adding the cipher's extra bytes to a buffer size cannot overflow
    // int32_t. The state size is capped because the context stores it as int32_t.
    const int32_t limit = INT32_MAX - CIPHER_RAW_EXTRA_MAX;
    return max_connections > 0 && recv_size > 0 && send_size > 0 && recv_size <= limit &&
           send_size <= limit && state_size <= (uint32_t)INT32_MAX;
}

} // namespace

int tcpctx_pool_create(int count)
{
    // Having no pool is not an error here, but tcpctx_pool stays -1 and qel_tcpcontext_create then
    // fails with QEL_E_INVAL.
    if (count <= 0) return 0;
    int index = qel_init_array(sizeof(tcpcontext), count, "tcpctx");
    if (index < 0) return util_fail(QEL_E_NOMEM);
    tcpctx_pool = index;
    return 0;
}

tcpcontext *qel_tcpcontext_create(int listen, const char *address, int port, int max_connections,
                                  int32_t recv_buffer_size, int32_t send_buffer_size,
                                  int32_t timeout, uint32_t flags, int32_t secret_key_length,
                                  int nonblock_connect, int nodelay, uint32_t state_buffer_size)
{
    if (tcpctx_pool < 0 ||
        !sizes_ok(max_connections, recv_buffer_size, send_buffer_size, state_buffer_size)) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    tcpcontext *c = static_cast<tcpcontext *>(qel_alloc_array_object(tcpctx_pool));
    if (c == nullptr) return nullptr;
    memset(c, 0, sizeof *c); // serials start at 1; records keep stale handles dead

    set_defaults(c);
    c->listen = listen ? 1 : 0;
    c->timeout = timeout;
    c->flags = flags;
    c->secret_key_length = secret_key_length;
    c->max_connections = max_connections;
    c->recv_buffer_size = recv_buffer_size;
    c->send_buffer_size = send_buffer_size;
    c->state_buffer_size = (int32_t)state_buffer_size;
    c->nonblock_connect = nonblock_connect ? 1 : 0;
    c->nodelay = nodelay ? 1 : 0;
    c->port = port & 0xffff;
    int rc = choose_filters(c, flags, secret_key_length);
    c->own_index = qel_array_index_of(tcpctx_pool, c);
    if (rc == 0 && c->listen) rc = open_listener(c, address, c->port);
    if (rc == 0 && make_arrays(c, state_buffer_size) < 0) rc = QEL_E_FULL;
    if (rc < 0) {
        end_arrays(c);
        osdep_close(c->listen_sock);
        qel_free_array_object(tcpctx_pool, c);
        qel_errno = rc;
        return nullptr;
    }
    if (c->listen) tcp_poll_listen_started(c);
    qel_errno = 0;
    return c;
}

int qel_tcpcontext_destroy(tcpcontext *context)
{
    static bool destroying; // a finalizer run by this call must not destroy again
    if (!context_ok(context) || tcp_in_poll || destroying) return util_fail(QEL_E_INVAL);
    destroying = true;
    if (conn_pool >= 0) {
        qel_conn *c = static_cast<qel_conn *>(qel_array_first(conn_pool));
        while (c != nullptr) {
            if (c->serial != 0 && c->context == context) qel_conn_free(c, 0, 0);
            c = static_cast<qel_conn *>(qel_array_next(conn_pool, c));
        }
    }
    end_arrays(context);
    circ_context_release(context);
    tls_context_release(context);
    osdep_close(context->listen_sock);
    context->listen_sock = -1;
    qel_free_array_object(tcpctx_pool, context);
    destroying = false;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_conn_parser(tcpcontext *context, qel_parser_fn parser,
                                   qel_record_handler_fn handler)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    // Both are replaced together, so passing null for one clears it instead of keeping the old
    // value.
    context->parser = parser;
    context->record_handler = handler;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_watchers(tcpcontext *context, qel_acceptwatcher_fn acceptwatcher,
                                qel_closewatcher_fn closewatcher)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    // As with the parser pair, both watchers are overwritten on each call.
    context->acceptwatcher = acceptwatcher;
    context->closewatcher = closewatcher;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_admitwatcher(tcpcontext *context, qel_acceptwatcher_fn admitwatcher)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->admitwatcher = admitwatcher;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_finalizer(tcpcontext *context, qel_finalizer_fn finalizer)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->finalizer = finalizer;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_min_send_space(tcpcontext *context, int32_t bytes)
{
    // 0 is allowed and is the default; only negative sizes are refused.
    if (!context_ok(context) || bytes < 0) return util_fail(QEL_E_INVAL);
    context->min_send_space = bytes;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_accepting(tcpcontext *context, int accepting)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->accepting = accepting ? 1 : 0;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_accept_all(tcpcontext *context, int accept_all)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->accept_all = accept_all ? 1 : 0;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_parse_iterations(tcpcontext *context, int32_t iterations)
{
    // Keeps the stored count at 1 or more; 0 is refused, not read as "no limit".
    if (!context_ok(context) || iterations < 1) return util_fail(QEL_E_INVAL);
    context->parse_iterations = iterations;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_serial_limit(tcpcontext *context, uint32_t limit)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    // Nothing is renumbered now. With last_serial 500 and a new limit of 100, the next serial is
    // 1. A limit of 0 removes the bound.
    context->serial_limit = limit;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_touch(tcpcontext *context, int on_read, int on_write)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->touch_on_read = on_read ? 1 : 0;
    context->touch_on_write = on_write ? 1 : 0;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_wipe_received(tcpcontext *context, int wipe)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->wipe_received = wipe ? 1 : 0;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_set_wipe_sent(tcpcontext *context, int wipe)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    context->wipe_sent = wipe ? 1 : 0;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_add_ipv4_filter(tcpcontext *context, int flags, uint32_t address, uint32_t mask)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    // The first entry changes the context from accepting every peer to refusing those that match
    // no accepting entry. A full table leaves the existing entries as they are.
    if (context->filter_count >= TCP_FILTER_MAX) return util_fail(QEL_E_FULL);
    ipv4filter_entry &e = context->filters[context->filter_count++];
    e.flags = flags;
    e.reserved = 0;
    // Stored unchanged, so address and mask must have network byte order in memory, as
    // ipv4filter_check compares them with the peer's raw bytes.
    e.address = address;
    e.mask = mask;
    qel_errno = 0;
    return 0;
}

int qel_tcpcontext_local_port(tcpcontext *context)
{
    if (!context_ok(context) || !context->listen) return util_fail(QEL_E_INVAL);
    // Asks the socket itself, which gives the real port when the context was made with port 0 and
    // its own field still says 0.
    return osdep_local_port(context->listen_sock);
}

int qel_tcpcontext_connection_count(tcpcontext *context)
{
    if (!context_ok(context)) return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    return context->connection_count;
}

int ipv4filter_check(const tcpcontext *context, const unsigned char *address, int length,
                     const char *label)
{
    // A context without entries accepts every peer, whatever the address length. From here on, 0
    // means accept and 1 means refuse.
    if (context->filter_count == 0) return 0;
    uint32_t peer = 0;
    if (length == 4) memcpy(&peer, address, 4);
    for (int i = 0; i < context->filter_count; i++) {
        const ipv4filter_entry &e = context->filters[i];
        if (length != 4) {
            qel_log_error("ipv4filter_check: fatal: only ipv4 is supported\n");
            return 1;
        }
        if ((peer & e.mask) == (e.address & e.mask) && (e.flags & QEL_FILTER_ACCEPT)) {
            if (e.flags & QEL_FILTER_LOG) qel_log_error("IP filter: ACCEPT %s %08x\n", label, peer);
            return 0;
        }
    }
    qel_log_verbose("ipv4filter_check: no match: %08x\n", peer);
    return 1;
}

// Records are shared by every context, so a record's serials must keep rising whichever
// context takes it: otherwise a handle from one context's earlier use of the record could
// match again. A context whose count lies behind the record's last serial skips ahead.
uint32_t conn_next_serial(tcpcontext *context, const qel_conn *c)
{
    uint32_t last = c->previous_serial;
    bool limited = context->serial_limit != 0;
    if (last != 0 && context->last_serial < last && (!limited || last < context->serial_limit))
        context->last_serial = last;
    uint32_t serial = tcpcontext_next_serial(context);
    if (serial == last) serial = tcpcontext_next_serial(context); // the limit wrapped onto it
    return serial;
}

uint32_t tcpcontext_next_serial(tcpcontext *context)
{
    context->last_serial++;
    // The counter wraps from 4294967295 to 0, and 0 is skipped because it marks a connection
    // element as unused.
    if (context->last_serial == 0) context->last_serial = 1;
    // The limit itself is never handed out: with limit 5 the serials run 1, 2, 3, 4, 1.
    if (context->serial_limit != 0 && context->last_serial >= context->serial_limit)
        context->last_serial = 1;
    return context->last_serial;
}
