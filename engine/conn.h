// conn: connection records and their pool, linear buffers, the per-heartbeat I/O pass,
// close and free, and the bin16 record framing. Called only from the heartbeat thread.
#ifndef QEL_CONN_H
#define QEL_CONN_H

#include "engine/include/qel.h"
#include "engine/osdep.h"

#include <stddef.h>

// A byte queue on one element of an element array: unread bytes lie in [start, end). A ring
// (set after linbuf_init, used by the plain send buffer) never moves its bytes: end may pass
// the capacity and wraps to the front, start stays below the capacity, and peek shows the
// unread bytes up to the wrap. The capacity is the most it may hold; its storage takes
// memory only as far as it has been written, and gives the pages back once it has been
// empty for LINBUF_QUIET_WALKS trim walks (linbuf_trim), so that a connection holds only
// what it has in flight and a busy one does not give back and fault in on every record.
struct linbuf {
    unsigned char *storage; // null while the buffer holds no element
    int32_t start;
    int32_t end;
    int32_t capacity;
    int array;
    int wipe; // consumed bytes are overwritten, and so are the copies a compaction leaves
    int32_t short_start; // start when room was last refused; -1 when it was not
    uint32_t short_beat; // the heartbeat of that refusal
    int ring;
    int32_t touched; // bytes from the front written since the pages were last given back
    int32_t quiet;   // trim walks that found it empty since its last write
};

#define LINBUF_QUIET_WALKS 2 // one walk a second: pages go back after one to two quiet seconds

#define CONN_IO_CHUNK 8192 // at most this much is read, sent or moved per step

// Negotiation and cipher areas carried by every connection (used by keyex and cipher).
#define KEYEX_GENERATOR_MAX    16
#define KEYEX_PRIVATE_MAX      128
#define KEYEX_TEXT_MAX         512
#define CONN_KEY_MAX           64
#define CONN_CIPHER_STATE_SIZE 4224 // a Blowfish key schedule (4168 bytes) or an AES one

#define KEYEX_STATE_IDLE 0
#define KEYEX_STATE_BUSY 1
#define KEYEX_STATE_DONE 999

// The fill of every buffer a pass moves bytes between: two equal readings mean a pass made
// no progress. A plain_recv of -1 is no reading.
struct ConnProgress {
    int32_t plain_recv;
    int32_t plain_send;
    int32_t raw_recv;
    int32_t raw_send;
    int32_t tls_in;
    int32_t tls_out;
};

// Circuits (circ.h) ride on connections; their close callbacks are kept here with them.
struct qel_circ;
// Called when a circ is closed, with its serial and the reason (CIRC_CLOSE_*).
typedef void (*qel_circ_closewatcher_fn)(qel_circ *circ, int32_t serial, int reason);
// Called when a circ record is given back, after its watcher.
typedef void (*qel_circ_finalizer_fn)(qel_circ *circ, int32_t serial);

// What every heartbeat, write and handle check reads comes first, so that touching one of
// many connections costs a cache line or two and not a walk over its negotiation and cipher
// areas, which only a cipher stream reads and which make up most of the record.
struct qel_conn {
    uint32_t serial;
    int closing;
    int connected;
    uint32_t cipher_flags;
    int32_t keyex_state;
    int sock;
    tcpcontext *context;
    linbuf plain_recv;
    linbuf plain_send;
    linbuf raw_recv;
    linbuf raw_send;
    qel_filter_fn decoder;
    qel_parser_fn parser;
    qel_filter_fn encoder;
    int32_t parse_iterations;
    int32_t last_activity;
    int32_t timeout;
    int32_t pool_index;
    int poll_wants;       // what the epoll set watches it for (OSDEP_WANT_*), 0: not in it
    int poll_queued;      // on the poll's list of connections with work
    uint32_t poll_served; // heartbeat of its last I/O pass
    int poll_ready;       // OSDEP_WANT_* reported by the wait of heartbeat poll_ready_beat
    uint32_t poll_ready_beat;
    int write_blocked; // the last send met a full socket buffer: epoll watches for room
    // What the buffers held after a pass that moved nothing: until one of them changes (a
    // read, a send, the program's own write) another pass would move nothing
    // either, so the poll waits for readiness instead of serving the connection again.
    ConnProgress settled_at;
    uint32_t previous_serial; // the serial of the record's last user, never handed out twice
    int freeing;              // inside qel_conn_free: watchers run, a second free is refused
    int32_t end_reason;       // the close reason a flushed close reports; 0: QEL_CLOSE_FLUSHED
    void *tls_session;        // the SSL of a QEL_TLS context's connection (tls.h), else null
    int server_side;
    void *state_buffer;
    int32_t state_buffer_size;
    int state_buffer_array;
    qel_acceptwatcher_fn acceptwatcher;
    qel_closewatcher_fn closewatcher;
    qel_record_handler_fn record_handler;
    linbuf circ_buffer;
    int circ_array_id;
    int circ_table_row;
    qel_circ_closewatcher_fn circ_closewatcher; // null when none

    unsigned char peer_address[OSDEP_ADDRESS_MAX];
    int32_t peer_address_length;
    uint16_t peer_port;
    unsigned char local_address[OSDEP_ADDRESS_MAX];
    int32_t local_address_length;
    uint16_t local_port;

    // The rest of the TLS session's state.
    void *tls_network;         // the engine's end of the session's BIO pair
    int32_t tls_started;       // engine time of the handshake's start
    int32_t tls_received;      // handshake bytes the peer has sent so far
    unsigned char tls_head[2]; // its first two, to tell a TLS peer from any other
    unsigned char tls_close_sent;
    unsigned char tls_peer_closed;
    unsigned char tls_refused; // our own check refused the peer's certificate
    unsigned char tls_has_peer_sha;
    unsigned char tls_alert_seen; // the peer sent a fatal alert (tls_alert: its description)
    unsigned char tls_alert;
    unsigned char tls_peer_sha[QEL_TLS_FINGERPRINT_LEN];
    char tls_refusal[96];

    int32_t secret_key_length;
    unsigned char decoder_initialized;
    unsigned char encoder_initialized;
    int32_t decoder_pending; // deciphered bytes of a record still waiting at the raw front
    int32_t decoder_padding; // that record's padding, dropped once they are delivered
    unsigned char recv_key[CONN_KEY_MAX];
    unsigned char send_key[CONN_KEY_MAX];
    char keyex_generator[KEYEX_GENERATOR_MAX];
    char keyex_private[KEYEX_PRIVATE_MAX];
    char keyex_modulus[KEYEX_TEXT_MAX];
    char keyex_public[KEYEX_TEXT_MAX];
    char keyex_peer_public[KEYEX_TEXT_MAX];
    // Each direction's key schedule (CONN_CIPHER_STATE_SIZE bytes), allocated at its first
    // record and given back with the connection; null until then. Inside the record they
    // made it 11 KB, which a pool sized for many users paid for every connection.
    unsigned char *decoder_state;
    unsigned char *encoder_state;
};

// The part of a record that a plain connection reads and writes: the negotiation and cipher
// areas after it stay untouched, and in a pool whose pages are taken as used, cost nothing.
#define CONN_PLAIN_PART offsetof(qel_conn, recv_key)

// The connection pool ("conn"), or -1 before start-up or without connections.
extern int conn_pool;

// The pool's storage, kept so that a handle check is a subtraction and a division.
extern uintptr_t conn_pool_base;
extern uintptr_t conn_pool_bytes;
inline bool conn_in_pool(const qel_conn *conn)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(conn);
    return conn != nullptr && conn_pool_base != 0 && at >= conn_pool_base &&
           at - conn_pool_base < conn_pool_bytes && (at - conn_pool_base) % sizeof(qel_conn) == 0;
}
// qel_conn_is_valid inline for a valid handle, as the engine's own calls on every record
// check it; anything else takes the full call, with its log line.
inline int conn_handle_valid(qel_conn *conn, uint32_t serial)
{
    if (serial != 0 && conn_in_pool(conn) && conn->serial == serial) {
        qel_errno = 0;
        return 1;
    }
    return qel_conn_is_valid(conn, serial);
}

// Creates the connection pool of count records; 0 or QEL_E_NOMEM. count <= 0: no pool.
int conn_pool_create(int count);
// A record of the pool (fields as left by its last user), or null: QEL_E_NO_CONN_ARRAY,
// QEL_E_FULL.
qel_conn *conn_alloc(void);
// 1 when conn is the start of a record of the pool that is in use (serial not 0).
int conn_is_live(const qel_conn *conn);
// Releases a connection whose set-up failed: buffers, state buffer, record; no callback,
// no count change, the socket is left to the caller.
void conn_release_unfinished(qel_conn *conn);
// The per-heartbeat pass of one connection: read, write, negotiate or decode, encode, parse.
void qel_conn_io(qel_conn *conn, int readable, int writable);
// Writes what the output buffer (conn_output) holds, as the I/O pass does for a writable socket; 0,
// or -1 when the write failed and the connection was freed.
int conn_io_write(qel_conn *conn);
// Negotiating: cipher flags set and the key exchange not done.
int conn_negotiating(const qel_conn *conn);
// A non-blocking connect still in progress (its socket has not been ready yet).
int conn_awaiting_connect(const qel_conn *conn);
// qel_conn_writable of a valid handle: the free plain send space, 0 while not yet connected
// or negotiating.
int conn_send_space(const qel_conn *conn);
// Queues first then second (either length may be 0) on a valid, usable connection, all or
// nothing: their total, or QEL_E_CLOSING, QEL_E_FULL.
int conn_append_parts(qel_conn *conn, const void *first, int first_length, const void *second,
                      int second_length);
// Where the socket's bytes go and where the bytes for the socket come from. A plain stream
// needs no filter, so once a negotiation's bytes have gone through the raw buffers, reads go
// straight into the plain receive buffer and sends take straight from the plain send
// buffer: no copy between the two pairs.
linbuf *conn_input(qel_conn *conn);
linbuf *conn_output(qel_conn *conn);
// Bytes that only a filter moves, which a pass must do without any socket being ready.
int conn_filter_work(const qel_conn *conn);
// Whether a read now would find room for the socket's bytes.
int conn_wants_input(qel_conn *conn);
// The trim walk's look at every buffer of the connection (linbuf_trim).
void conn_trim(qel_conn *conn);
// Whether the last pass moved nothing and nothing has changed since: then only readiness
// (or the program) can give a pass something to do.
int conn_settled(const qel_conn *conn);

// Linear buffers. An unset buffer (storage null) is empty and has no space.
void linbuf_unset(linbuf *buffer);
int linbuf_init(linbuf *buffer, int array); // 0 or the array's status
void linbuf_release(linbuf *buffer);
int linbuf_append(linbuf *buffer, const void *bytes, int32_t length); // length or QEL_E_FULL
// first, then second, all or nothing: the total, or QEL_E_FULL (QEL_E_INVAL for a negative
// length or null bytes).
int linbuf_append_pair(linbuf *buffer, const void *first, int32_t first_length, const void *second,
                       int32_t second_length);
// Bytes removed: up to length from the front, copied to destination when it is not null.
int32_t linbuf_consume_all_ways(linbuf *buffer, void *destination, int32_t length);
// A parsed record leaves most often from a linear buffer that does not wipe, with more
// behind it: that case is inline.
inline int32_t linbuf_consume(linbuf *buffer, void *destination, int32_t length)
{
    if (destination == nullptr && !buffer->ring && !buffer->wipe && length > 0 &&
        length < buffer->end - buffer->start) {
        buffer->start += length;
        return length;
    }
    return linbuf_consume_all_ways(buffer, destination, length);
}
// The unread bytes at the front: all of them, or on a ring those before the wrap. These
// three are asked several times for every record, so they are inline.
inline unsigned char *linbuf_peek(const linbuf *buffer, int32_t *length)
{
    *length = buffer->end - buffer->start;
    if (buffer->ring && buffer->end > buffer->capacity) *length = buffer->capacity - buffer->start;
    if (buffer->storage == nullptr) return nullptr;
    return buffer->storage + buffer->start;
}
inline int32_t linbuf_space(const linbuf *buffer)
{
    return buffer->capacity + buffer->start - buffer->end;
}
inline int32_t linbuf_used(const linbuf *buffer)
{
    return buffer->end - buffer->start;
}
// Notes a write that reached the buffer's end (a ring's end past the capacity counts as
// all of it).
inline void linbuf_note_write(linbuf *buffer)
{
    if (buffer->end > buffer->touched) buffer->touched = buffer->end;
    buffer->quiet = 0;
}
// One trim walk's look at the buffer: after LINBUF_QUIET_WALKS looks that found it empty
// with nothing written between them, the pages it used go back to the system.
void linbuf_trim(linbuf *buffer);
// Makes room for length bytes at the end (compacting first when needed) and returns where
// they go, or null when they cannot fit (always on a ring); linbuf_commit then counts the
// bytes written.
unsigned char *linbuf_tail(linbuf *buffer, int32_t length);
void linbuf_commit(linbuf *buffer, int32_t length);
// Where up to want bytes may go at the end, and in *room how many (0..want). Unlike
// linbuf_tail it moves the unread bytes to the front only when that pays: when the end is
// short and the move is no larger than the free space it leaves, or the reader took nothing
// since room was short in an earlier heartbeat (it waits for these bytes, say a record that
// nearly fills the buffer). Otherwise the bytes wait, or fill only the end. Null with *room 0
// for an unset buffer or a ring.
unsigned char *linbuf_room(linbuf *buffer, int32_t want, int32_t *room);
// The room linbuf_room would give now, without moving bytes (a refusal is noted as there):
// a poll asks for input only when a read would find somewhere to put it.
int32_t linbuf_room_ahead(linbuf *buffer, int32_t want);

#endif
