// tcp: tcpcontexts (server and client), their accept with filter and limits, serials, and
// tcp_poll, the poll of every heartbeat. Called only from the heartbeat thread.
#ifndef QEL_TCP_H
#define QEL_TCP_H

#include "engine/conn.h"
#include "engine/include/qel.h"

#define TCP_FILTER_MAX 64

struct ipv4filter_entry {
    int flags; // QEL_FILTER_ACCEPT, QEL_FILTER_LOG
    int32_t reserved;
    uint32_t address; // network byte order
    uint32_t mask;    // network byte order
};

struct circ_set; // circ support (circ.h)

struct tcpcontext {
    int listen;
    int32_t timeout;
    uint32_t flags;
    int32_t secret_key_length;
    int32_t max_connections;
    int32_t connection_count;
    int32_t recv_buffer_size;
    int32_t send_buffer_size;
    int32_t state_buffer_size;
    int state_buffer_array;
    int plain_recv_array; // "rb%d"
    int plain_send_array; // "wb%d"
    int raw_recv_array;   // "erb%d"
    int raw_send_array;   // "ewb%d"
    int accepting;
    int listen_sock;
    int own_index;
    int nonblock_connect;
    int nodelay;
    qel_filter_fn decoder;
    qel_parser_fn parser;
    qel_filter_fn encoder;
    qel_acceptwatcher_fn acceptwatcher;
    qel_acceptwatcher_fn admitwatcher; // before negotiation; null: none
    qel_closewatcher_fn closewatcher;
    qel_record_handler_fn record_handler;
    qel_finalizer_fn finalizer;
    uint32_t last_serial;
    int filter_count;
    ipv4filter_entry filters[TCP_FILTER_MAX];
    int32_t min_send_space;
    uint32_t serial_limit;
    circ_set *circs;
    int circ_array_id;
    int32_t circ_array_size;
    int32_t circ_scan_cursor;
    int circ_table_row;
    qel_circ_closewatcher_fn circ_closewatcher; // null when none
    qel_circ_finalizer_fn circ_finalizer;
    int32_t parse_iterations;
    int touch_on_read;
    int touch_on_write;
    int wipe_received; // received bytes are overwritten once consumed
    int wipe_sent;     // bytes to send are overwritten once they have moved on

    void *tls_ctx;  // the SSL_CTX of a QEL_TLS context, null until set
    int tls_verify; // QEL_TLS_VERIFY_*
    unsigned char tls_pin[QEL_TLS_FINGERPRINT_LEN];
    char tls_server_name[256];     // empty: the host given to connect
    int32_t tls_handshake_timeout; // seconds
    qel_tls_failure_t tls_failure; // the last handshake that failed

    int accept_all;           // accept every pending connection in one heartbeat
    int port;                 // the port argument, for names and log lines
    uint32_t keyex_completed; // completed key exchanges (statistics)
};

// The tcpcontext pool ("tcpctx"), or -1.
extern int tcpctx_pool;
// Completed key exchanges of the whole engine (statistics).
extern uint32_t tcp_keyex_completed;

// Creates the tcpcontext pool; 0 or QEL_E_NOMEM. count <= 0: no pool.
int tcpctx_pool_create(int count);
// Set while tcp_poll runs (callbacks must not destroy contexts).
extern int tcp_in_poll;

void tcp_poll(void);
// Takes one connection from the listening socket; 1 when one was waiting (admitted or
// refused), 0 when none was.
int tcpcontext_try_accept(tcpcontext *context);

// The poll's bookkeeping (tcp_poll_epoll.cpp): made by qel_initialize for the chosen back end
// (0 or QEL_E_NOMEM); told of every connection whose set-up completed, of a listening
// socket, and of bytes queued or a close requested outside the connection's own pass.
int tcp_poll_create(int max_connections, int max_contexts);
void tcp_poll_conn_started(qel_conn *c);
void tcp_poll_listen_started(tcpcontext *context);
// The epoll back end also waits for this descriptor (-1: none); see qel_set_wake_fd.
int tcp_poll_set_wake_fd(int fd);
void tcp_poll_conn_busy(qel_conn *c);
// The wait the next poll may make (qel_heartbeat_wait), and whether work is pending.
extern long tcp_poll_wait_usec;
int tcp_poll_work_pending(void);
// 1 while the select sets are in use and their capacity limits the sockets.
int tcp_poll_fdsets_limit(void);
// 0 admit, 1 refuse.
int ipv4filter_check(const tcpcontext *context, const unsigned char *address, int length,
                     const char *label);
uint32_t tcpcontext_next_serial(tcpcontext *context);
// The serial for record c taken by context: above every serial the record carried before
// (until the 32-bit serial or the context's serial limit wraps).
uint32_t conn_next_serial(tcpcontext *context, const qel_conn *c);

#endif
