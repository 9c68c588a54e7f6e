// qel: the polled, single-threaded TCP engine with record framing; its public face.
// Every call is made from the one thread that runs qel_heartbeat; nothing here is locked.
//
// Status contract (holds for every call below unless its comment says otherwise):
// each call stores its outcome in qel_errno before it returns, 0 on success or one of the
// negative QEL_E_ codes on failure. Calls that return an integer return the negative code
// on failure; calls that return a pointer return null, calls that return a conn_t return
// the null handle. Each comment names the result on success and the codes it can fail with.
#ifndef QEL_H
#define QEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The engine's version; the major number is what peers compare in the key exchange.
#define QEL_VERSION_TEXT  "0.4.87"
#define QEL_VERSION_MAJOR 0

// ---- Status codes -------------------------------------------------------------------

#define QEL_NOERROR            0
#define QEL_E_CIPHER           -1
#define QEL_E_FULL             -2
#define QEL_E_BUG              -3
#define QEL_E_INVAL            -6
#define QEL_E_NOMEM            -7
#define QEL_E_NOT_FOUND        -8
#define QEL_E_SOCKET           -10
#define QEL_E_BIND             -11
#define QEL_E_RESOLVE          -12
#define QEL_E_LISTEN           -13
#define QEL_E_NONBLOCK         -16
#define QEL_E_CONNECT          -17
#define QEL_E_KEYEX_NO_SPACE   -18
#define QEL_E_KEYEX_REFUSED    -19
#define QEL_E_NOT_CONNECTED    -20
#define QEL_E_NEGOTIATING      -21
#define QEL_E_NEGATIVE_LENGTH  -22
#define QEL_E_UNALIGNED_LENGTH -23
#define QEL_E_BAD_PLAIN_LENGTH -24
#define QEL_E_UNSUPPORTED      -26
#define QEL_E_BAD_SERIAL       -28
#define QEL_E_MISALIGNED       -32
#define QEL_E_NO_CONN_ARRAY    -36
#define QEL_E_KEYLEN           -37
#define QEL_E_ACCEPT           -38
#define QEL_E_SOCKOPT          -39
#define QEL_E_FOPEN            -40
#define QEL_E_WINSOCK          -41
#define QEL_E_NO_SEND_SPACE    -44
#define QEL_E_TOO_LONG         -45
#define QEL_E_SHORT            -46
#define QEL_E_NO_FIELD         -54
#define QEL_E_ALREADY_CLOSED   -62
#define QEL_E_CLOSING          -64
#define QEL_E_TLS              -70 // TLS set-up: library, certificate, key, CA store, settings
#define QEL_E_TLS_HANDSHAKE    -71 // a handshake that failed (alert, version, time-out, close)
#define QEL_E_TLS_VERIFY       -72 // the peer's certificate was refused (CA chain, name, pin)
#define QEL_E_TLS_NOT_OFFERED  -73 // the peer does not speak TLS at all
#define QEL_E_TLS_RECORD       -74 // a bad TLS record after the handshake
#define QEL_E_RESOLVE_AGAIN                                                                        \
    -75 // the name server could not be asked or gave no answer in
        // time: unlike QEL_E_RESOLVE a later try may succeed

// The last status of any engine call: 0 or a negative QEL_E_ code.
extern int qel_errno;

// Returns qel_errno. Does not change it.
int qel_get_last_error(void);

// ---- Engine settings ----------------------------------------------------------------

// The engine's process-wide settings. A program may change them before qel_initialize;
// the pool sizes and the fd-set capacity take effect there, the log and trace fields are
// read at every use and may also change later.
typedef struct qel_settings_t {
    int max_tcpcontexts;        // tcpcontext pool size (16)
    int max_connections;        // connection pool size (1000)
    int max_task_groups;        // taskworld pool size (16)
    int circ_tables;            // circ lookup tables (64)
    int fdset_capacity;         // sockets per select set (64); limits the select back end only
    int log_level;              // 0: only error prints; above 0: verbose too; below 0: none (0)
    char log_directory[256];    // empty: log lines go to standard error ("")
    unsigned log_rotation_size; // 0: no rotation of log files (0)
    int io_trace;               // 1: log every read, send and qel_conn_write (0)
    int adaptive_wait;          // 1: the read select waits a self-tuning time (0)
    int write_divisor_limit;    // the write divisor cycles from 1 to this value (1)
    int poll_backend;           // QEL_POLL_EPOLL (default) or QEL_POLL_SELECT; fixed at start-up
    int listen_backlog;         // listen() backlog of every server context made later (5)
} qel_settings_t;

// Poll back ends. Epoll keeps every socket in the kernel's readiness set, asks for
// writability only while output waits and visits only the connections that are ready or
// have bytes to move, so an idle connection costs nothing per heartbeat; the fd-set
// capacity limits only the select back end, which fills and scans both sets every time.
#define QEL_POLL_EPOLL  0
#define QEL_POLL_SELECT 1

extern qel_settings_t qel_settings;

// ---- Memory hooks -------------------------------------------------------------------

// The engine allocates only through these (default: the standard library). Install them
// before qel_initialize; the engine never calls realloc_fn.
typedef struct qel_memory_hooks_t {
    void *(*malloc_fn)(size_t size);
    void *(*realloc_fn)(void *pointer, size_t size);
    void (*free_fn)(void *pointer);
} qel_memory_hooks_t;

extern qel_memory_hooks_t qel_memory_hooks;

// Calls the malloc hook. Returns its pointer (null passed on), qel_errno 0.
void *qel_malloc(size_t size);
// Calls the free hook (null is passed on like free(NULL)). qel_errno 0.
void qel_free(void *pointer);

// ---- Engine clock -------------------------------------------------------------------

// A clock source fills the current UTC time as whole seconds since 1970 and the
// millisecond field (0..999). Tests install one to move time without sleeping.
typedef void (*qel_clock_source_fn)(int64_t *seconds, int *milliseconds);

// Installs a clock source (null: the operating system's clock) and refreshes the engine
// clock at once. qel_errno 0.
void qel_set_clock_source(qel_clock_source_fn source);
// Refreshes the engine clock from the clock source. qel_errno 0.
void qel_clock_refresh(void);
// The engine time in whole seconds, as of the last refresh. Does not set qel_errno.
int32_t qel_engine_time(void);
// The engine clock in microseconds (seconds * 1e6 + milliseconds * 1e3). No qel_errno.
double qel_engine_clock_usec(void);

// ---- Start-up and the per-frame call ------------------------------------------------

// Creates the engine's pools from qel_settings. Call once before any other engine call;
// a second call does nothing and returns 0. Returns 0, or QEL_E_FULL (task pool),
// QEL_E_NOMEM (connection, tcpcontext or select-set pools, circ tables).
int qel_initialize(void);

// Runs all engine work of one frame: selects, accepts, reads, decodes, encodes, parses
// and writes for every connection, then the task poll; never blocks with adaptive_wait
// off. Callbacks run inside it and must not call it again. Ends with qel_errno 0
// (QEL_E_INVAL before start-up or from inside a callback, and then it does nothing).
void qel_heartbeat(void);

// A heartbeat whose poll, when no connection has bytes to move, waits until a socket is
// ready, the next engine deadline (qel_next_deadline_usec) or max_wait_usec has passed,
// whichever comes first, instead of returning at once; it then refreshes the engine clock
// before serving, so reads see the time they happen. Same status as qel_heartbeat.
void qel_heartbeat_wait(long max_wait_usec);

// A descriptor of the program's own (a pipe or eventfd that another thread writes) that
// also ends qel_heartbeat_wait's wait while it is readable; the engine never reads it, so
// the program drains it. -1 removes it. Only the epoll poll back end waits for it. Returns
// 0; QEL_E_UNSUPPORTED with the select back end or before qel_initialize; QEL_E_INVAL when
// the descriptor cannot be watched. Sets qel_errno.
int qel_set_wake_fd(int fd);

// The engine clock (as qel_engine_clock_usec) at which the engine next has timed work:
// a task group falls due, or, while connections live, the next engine second (idle
// time-outs are judged in whole seconds). The current clock when work is pending now; a
// negative value when nothing is timed. Does not set qel_errno.
double qel_next_deadline_usec(void);

// Number of heartbeats run so far. Does not set qel_errno.
uint32_t qel_heartbeat_count(void);

// How many sockets had work (output queued, input ready, a connect pending, an accept)
// in the last heartbeat; 0 means the heartbeat found nothing to do, so a program may
// sleep a little before the next one. Does not set qel_errno.
int qel_poll_activity(void);

// ---- Log prints ---------------------------------------------------------------------

// printf-style; the format carries the whole line including its number and newline.
// The error print writes at log level 0 and above, the verbose print only above 0.
// Lines go to standard error, or to "<log_directory>/stderr.<pid>.<seq>". Logging never
// fails and does not change qel_errno.
void qel_log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void qel_log_verbose(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Tests may catch every written line here instead of the file or standard error
// (null restores the normal output). The line is valid only during the call.
typedef void (*qel_log_writer_fn)(const char *line, int length);
void qel_set_log_writer(qel_log_writer_fn writer);

// Prints each byte as "%02x " through the error print and "\n" after every 16th byte.
void qel_hexdump(const void *bytes, int length);

// ---- Text utilities -----------------------------------------------------------------

// Formats at most size - 1 characters and always terminates (when size > 0). Returns
// the length the full text would have (as vsnprintf), or QEL_E_INVAL for a null buffer
// or size <= 0.
int qel_snprintf(char *buffer, int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies at most size - 1 characters and terminates. Returns 1 when the source was cut,
// else 0; QEL_E_INVAL for a null argument or size <= 0.
int qel_strlcpy(char *destination, int size, const char *source);

// Copies until the delimiter, the end of source or size - 1 characters and terminates.
// Returns the characters copied + 1 (the offset just past the delimiter); QEL_E_INVAL
// for a null argument or size <= 0.
int qel_copy_until(char *destination, const char *source, char delimiter, int size);

// Copies min(size, length) bytes, terminates at length when length < size, else at
// size - 1. Returns buffer (null with QEL_E_INVAL for a null buffer or size <= 0).
char *qel_bytes_to_cstring(char *buffer, int size, const void *bytes, int length);

// Position just after the n-th delimiter; n = 0 or no delimiter at all: the text itself.
// Fewer than n (but some) delimiters: null with QEL_E_NO_FIELD. Null text or n < 0:
// null with QEL_E_INVAL.
const char *qel_field_after(const char *text, char delimiter, int n);

// Stores the decimal value of the field after the n-th delimiter (at most 19 characters,
// leading digits, 0 without any; clamped to the 32-bit range) in *out. Returns 0, or
// QEL_E_NO_FIELD (empty text, missing field, n > 0 and no delimiter), QEL_E_INVAL (null).
int qel_get_int_field(const char *text, char delimiter, int n, int32_t *out);

// Called for every key-value line; a negative result stops the read and is returned.
typedef int (*qel_key_value_fn)(const char *path, int line_number, const char *key,
                                const char *value);

// Reads "key=value" lines (skips "#" lines and lines shorter than 2 characters, strips
// CR LF or LF, at most 32767 characters a line). Returns 0, the callback's negative
// result, QEL_E_FOPEN (cannot open) or QEL_E_INVAL (null argument).
int qel_read_key_value_file(const char *path, qel_key_value_fn callback);

// ---- Element arrays -----------------------------------------------------------------

// Named fixed pools of equal elements; walks run newest first. Element memory is zeroed
// once at creation and never again. At most 256 arrays live at once.

// Returns the array index 0..255, or QEL_E_FULL (table full, allocation failed, bad
// size or count).
int qel_init_array(uint32_t element_size, int element_count, const char *name);
// Frees the array (live elements dropped). Returns 0 or QEL_E_INVAL.
int qel_end_array(int index);
// Returns an element (contents not cleared), or null: QEL_E_INVAL, QEL_E_FULL.
void *qel_alloc_array_object(int index);
// Returns 0, or QEL_E_INVAL (null, out of bounds, misaligned), QEL_E_BUG (double free).
int qel_free_array_object(int index, void *element);
// Newest live element, or null (status 0 when empty, QEL_E_INVAL for a bad index).
void *qel_array_first(int index);
// The next older live element, or null (status 0 at the end; QEL_E_INVAL for a null
// element or one outside the pool, QEL_E_MISALIGNED). The element the walk stands on may
// be freed before this call.
void *qel_array_next(int index, void *element);
// Element number, or QEL_E_INVAL (outside the pool), QEL_E_MISALIGNED.
int qel_array_index_of(int index, const void *element);
// Element n whether live or not, or null with QEL_E_INVAL.
void *qel_array_object_at(int index, int n);
// Element n when live, null with status 0 when free, null with QEL_E_INVAL.
void *qel_array_used_object_at(int index, int n);
// Element size, or QEL_E_INVAL.
int qel_array_element_size(int index);
// Live element count, or QEL_E_INVAL.
int qel_array_used_count(int index);

// ---- Binary packing -----------------------------------------------------------------

// Positions and sizes are byte counts. Every call returns the position after its field;
// nothing is written (or its destination touched) on failure. A negative position or
// size, or a null area, fails with QEL_E_INVAL. None logs.

// Prefix size 1, 5 or 9 (with a null output only the size), or QEL_E_FULL (room short).
int qel_binary_encode_length(unsigned char *output, int room, uint32_t high, uint32_t low);
// Prefix size read, or QEL_E_SHORT, QEL_E_UNSUPPORTED (first byte 0xFF), QEL_E_INVAL.
int qel_binary_decode_length(const unsigned char *input, int available, uint32_t *high,
                             uint32_t *low);
// position + 1, or QEL_E_FULL.
int qel_binary_push_i1(unsigned char *area, int position, int size, int value);
// position + 4 (big-endian), or QEL_E_FULL.
int qel_binary_push_i4(unsigned char *area, int position, int size, int32_t value);
// position + prefix + length, or QEL_E_INVAL (negative length, null bytes), QEL_E_FULL.
int qel_binary_push_bytes(unsigned char *area, int position, int size, const void *bytes,
                          int length);
// position + 1, or QEL_E_FULL (input exhausted).
int qel_binary_pop_i1(const unsigned char *area, int size, int position, uint8_t *out);
// position + 4, or QEL_E_FULL (input exhausted).
int qel_binary_pop_i4(const unsigned char *area, int size, int position, int32_t *out);
// Copies the string (no terminator) and sets *capacity to its length. Returns the new
// position, or QEL_E_SHORT (input ends early), QEL_E_UNSUPPORTED (0xFF prefix, above
// 32 bits), QEL_E_FULL (longer than *capacity), QEL_E_INVAL.
int qel_binary_pop_bytes(const unsigned char *area, int size, int position, void *destination,
                         int *capacity);

// ---- Addresses ----------------------------------------------------------------------

// An IPv4 (length 4) or IPv6 (length 16) address in network byte order; scope_id is the
// interface of a link-local IPv6 address (0: none). An IPv4 peer of a listener for both
// families is reported as IPv4, never in its IPv6-mapped form.
#define QEL_ADDRESS_MAX      16
#define QEL_ADDRESS_TEXT_MAX 64 // the longest IPv6 text with a scope ("%" and an interface)
typedef struct qel_address_t {
    int32_t length;
    unsigned char bytes[QEL_ADDRESS_MAX];
    uint32_t scope_id;
} qel_address_t;

// Resolves a host name or a literal address (dotted quad, or IPv6 without brackets) into at
// most max addresses of both families, in the resolver's order, each address once. A name
// may take the name server's whole time-out, so this is the one call that may run on any
// thread: it reads and writes no engine state, logs nothing and leaves qel_errno alone; its
// result is its status. Returns the count (1 or more), or QEL_E_RESOLVE (the name does not
// exist or has no address), QEL_E_RESOLVE_AGAIN (no answer from the name server, or no
// resources to ask), QEL_E_INVAL (null host or out, max below 1). On failure reason (when
// not null) gets the resolver's words, such as "Temporary failure in name resolution".
int qel_resolve(const char *host, qel_address_t *out, int max, char *reason, int reason_size);

// A literal address only (dotted quad, IPv6 with an optional "%scope"), never a name
// lookup. Returns 0, or QEL_E_INVAL (not an address, null argument).
int qel_address_parse(const char *text, qel_address_t *out);

// The address as text without brackets ("192.0.2.1", "2001:db8::1"). Returns its length, or
// QEL_E_INVAL (null argument, length neither 4 nor 16), QEL_E_SHORT (size too small).
int qel_address_text(const qel_address_t *address, char *out, int size);

// The operating system's words for the engine's last failed system call ("Connection
// refused", "Network is unreachable"), for a status line. Valid until the next engine call;
// does not set qel_errno.
const char *qel_os_error_text(void);

// ---- Contexts and connections -------------------------------------------------------

typedef struct tcpcontext tcpcontext;
typedef struct qel_conn qel_conn;

// A connection handle: valid while the record carries that serial. The null handle is
// (null, 0). The engine may invalidate a handle at any heartbeat: check before each use.
typedef struct conn_t {
    qel_conn *conn;
    uint32_t serial;
} conn_t;

// Cipher flags of qel_tcpcontext_create.
#define QEL_BLOCK_CIPHER_BLOWFISH  0x1
#define QEL_BLOCK_CIPHER_RIJNDAEL  0x2
#define QEL_BLOCK_CIPHER_TWOFISH   0x4
#define QEL_BLOCK_CIPHER_ONLY_RECV 0x2000
#define QEL_BLOCK_CIPHER_ONLY_SEND 0x4000

// TLS instead of the block ciphers (not combinable with them): every connection runs a
// TLS handshake (1.3 preferred, 1.2 the least accepted, forward-secret AEAD suites only)
// before any application byte passes; while it runs the connection is negotiating as
// during a key exchange: qel_conn_writable is 0, qel_conn_write fails with
// QEL_E_NEGOTIATING, a server's acceptwatcher runs when it is done, and a failure, also of
// the connect under it, frees the connection without notice (the context keeps what happened:
// qel_tcpcontext_tls_last_failure).
// qel_conn_close sends close_notify once the queued output is encoded; a close_notify from
// the peer ends the connection like an end of stream (its records first, reason 1) once the
// answers to them and then our own close_notify have gone. Install the settings with
// qel_tcpcontext_set_tls before the first connect, or on a server before the first
// heartbeat; a server may install new ones at any time between heartbeats (a renewed
// certificate): handshakes that start later use them, while the connections made before
// keep theirs. The secret key length is not used.
#define QEL_TLS 0x8000

// How a TLS client checks the server (a server asks no certificate of its clients).
#define QEL_TLS_VERIFY_NONE 0 // encryption without identity: tests and first-contact probes
#define QEL_TLS_VERIFY_CA   1 // a chain to the CA store and the host name (or IP address)
#define QEL_TLS_VERIFY_PIN  2 // the leaf certificate's SHA-256 equals pin_sha256 (no chain)

#define QEL_TLS_FINGERPRINT_LEN 32 // SHA-256 over the certificate's DER bytes

typedef struct qel_tls_settings_t {
    const char *certificate_file; // PEM certificate (chain) of this end; servers need one
    const char *key_file;         // PEM private key of that certificate
    int verify;                   // QEL_TLS_VERIFY_*, used by clients
    const char *ca_file;          // PEM CA bundle for QEL_TLS_VERIFY_CA; null: the system's
    unsigned char pin_sha256[QEL_TLS_FINGERPRINT_LEN]; // for QEL_TLS_VERIFY_PIN
    const char *server_name;   // name checked and sent (SNI); null: the host given to connect
    int32_t handshake_timeout; // seconds of engine time a handshake may take; 0: 10
} qel_tls_settings_t;

// What ended a TLS connection before its handshake was done, as it happened:
// CONNECT     the TCP connect failed: os_error says why (ECONNREFUSED, EHOSTUNREACH,
//             ENETUNREACH; ETIMEDOUT when it was not made within the handshake time-out)
// CLOSED      the peer closed (os_error 0) or reset the connection before any byte came back
// SILENT      connected, but not a byte came back within the time-out
// NOT_TLS     the peer's first bytes are no TLS record
// ALERT       the peer ended the handshake with an alert: reason is its description
//             ("handshake failure", "protocol version")
// HANDSHAKE   any other handshake failure (reason: OpenSSL's words)
// CERTIFICATE our CA check refused the certificate (chain, name)
// PIN         the certificate is not the pinned one
#define QEL_TLS_CAUSE_NONE        0
#define QEL_TLS_CAUSE_CONNECT     1
#define QEL_TLS_CAUSE_CLOSED      2
#define QEL_TLS_CAUSE_SILENT      3
#define QEL_TLS_CAUSE_NOT_TLS     4
#define QEL_TLS_CAUSE_ALERT       5
#define QEL_TLS_CAUSE_HANDSHAKE   6
#define QEL_TLS_CAUSE_CERTIFICATE 7
#define QEL_TLS_CAUSE_PIN         8

// What ended the context's last TLS connection that failed before its handshake was done.
typedef struct qel_tls_failure_t {
    int status;      // 0 (none since the settings were installed), QEL_E_CONNECT or a
                     // QEL_E_TLS_ code
    uint32_t serial; // the connection it ended
    int has_peer_certificate;
    unsigned char peer_sha256[QEL_TLS_FINGERPRINT_LEN]; // of the certificate shown, if any
    char reason[128];                                   // the words for a log or a user
    uint64_t failures; // handshakes of the context that failed so far (new settings keep it;
                       // a connect that failed started none)
    int cause;         // QEL_TLS_CAUSE_*
    int os_error;      // the system's error number of a socket failure, else 0
} qel_tls_failure_t;

// The state of an established TLS connection.
typedef struct qel_tls_info_t {
    char protocol[16]; // "TLSv1.3", "TLSv1.2"
    char cipher[64];   // the suite's OpenSSL name
    int has_peer_certificate;
    unsigned char peer_sha256[QEL_TLS_FINGERPRINT_LEN];
    int verified; // 1 when the peer was checked by CA store or pin, 0 with QEL_TLS_VERIFY_NONE
} qel_tls_info_t;

// Close reasons given to a closewatcher.
// At the end of the stream (or a read or send error) every complete record already
// received is handed to the parser in that same pass, all at once and without the
// minimum-send-space wait, before the closewatcher is told QEL_CLOSE_EOF; only an
// incomplete last record is lost. A connection still negotiating ends without notice.
#define QEL_CLOSE_EOF      1 // end of stream or socket error
#define QEL_CLOSE_FLUSHED  2 // closed by qel_conn_close (or the idle time-out), flushed
#define QEL_CLOSE_TIMEOUT  3 // close time-out with output pending
#define QEL_CLOSE_DECODING 4
#define QEL_CLOSE_ENCODING 5
#define QEL_CLOSE_PROTOCOL 6

// The largest payload of one bin16 record.
#define QEL_BIN16_MAX_PAYLOAD 65535

// Callbacks run inside qel_heartbeat with the connection and its serial. Each may write
// to and close its own and other connections; the engine re-checks the connection after
// every callback. None may call qel_tcpcontext_destroy.

// Parser: negative = protocol error (the connection is freed, reason 6), 0 = stop for
// this pass, positive = try the next record.
typedef int (*qel_parser_fn)(qel_conn *conn, uint32_t serial);
// Record handler: gets one payload (valid only during the call); its result becomes the
// parser's result. The record is consumed whatever it returns.
typedef int (*qel_record_handler_fn)(qel_conn *conn, uint32_t serial, const unsigned char *payload,
                                     int length);
// Decoder and encoder: move bytes between the raw and plain buffers; negative = failure.
typedef int (*qel_filter_fn)(qel_conn *conn, uint32_t serial);
// Acceptwatcher: a new accepted connection; negative refuses it (freed without notice).
typedef int (*qel_acceptwatcher_fn)(qel_conn *conn, uint32_t serial);
// Admitwatcher: a connection just taken from the listening socket, before anything is read
// from it (before its key exchange or TLS handshake, and before the acceptwatcher); negative
// refuses it (freed without notice). It may free other connections of any context, to make
// room for this one.
typedef qel_acceptwatcher_fn qel_admitwatcher_fn;
// Closewatcher: the connection is about to be freed for the reason given; it may still
// read its state buffer. Freeing it from here does nothing.
typedef void (*qel_closewatcher_fn)(qel_conn *conn, uint32_t serial, int reason);
// Finalizer of a context: called for every one of its connections that is freed.
typedef void (*qel_finalizer_fn)(qel_conn *conn, uint32_t serial);

// Creates a server (listen = 1; bind address or null for any, port; 0 = an ephemeral
// port, see qel_tcpcontext_local_port) or client context. Sizes are per connection. The bind
// address is a dotted quad or IPv4 name (null: every IPv4 interface), an IPv6 literal
// ("::" for every IPv6 interface; IPv6 only), or "*" for every interface of both families
// (IPv4 peers are then reported as IPv4; where the machine has no IPv6, IPv4 alone). A bind
// address that does not resolve fails (QEL_E_BIND) rather than listening everywhere.
// Flags not 0 make every connection negotiate a key first (unauthenticated Diffie-Hellman:
// it hides the stream from a listener, not from a man in the middle; a client accepts only
// the engine's own 1024-bit group, and both ends refuse public values outside 2..p-2, with
// QEL_E_KEYEX_REFUSED and no notice), then carry Blowfish
// (key 4 to 56 bytes) or Rijndael (16, 24 or 32) records; the raw buffers are then larger
// than the plain ones by up to one largest record.
// Returns the context, or null: QEL_E_FULL (pool or buffer arrays), QEL_E_UNSUPPORTED
// (Twofish), QEL_E_KEYLEN, QEL_E_INVAL (bad sizes, both direction flags, QEL_TLS with
// another cipher flag), QEL_E_SOCKET,
// QEL_E_SOCKOPT, QEL_E_BIND, QEL_E_LISTEN.
tcpcontext *qel_tcpcontext_create(int listen, const char *address, int port, int max_connections,
                                  int32_t recv_buffer_size, int32_t send_buffer_size,
                                  int32_t timeout, uint32_t flags, int32_t secret_key_length,
                                  int nonblock_connect, int nodelay, uint32_t state_buffer_size);

// Frees every connection of the context without close notice (its finalizer still runs),
// closes its listening socket, ends its buffer arrays and returns it to the pool. Returns 0,
// or QEL_E_INVAL (not a context, or called from inside a callback).
int qel_tcpcontext_destroy(tcpcontext *context);

// Installs the parser and record handler for connections made afterwards. 0 or
// QEL_E_INVAL (null context).
int qel_tcpcontext_set_conn_parser(tcpcontext *context, qel_parser_fn parser,
                                   qel_record_handler_fn handler);

// Opens a connection (non-blocking when the context says so; then it becomes usable at
// its first writable poll, and a connect that failed ends at its first ready poll with the
// socket's own error: close reason 1, or on a TLS context no notice and the failure kept,
// cause QEL_TLS_CAUSE_CONNECT). The host is a dotted quad, an IPv6 literal or a name, which is
// looked up for IPv4 here and now (a blocking lookup: a program that must not wait resolves
// with qel_resolve elsewhere and calls qel_tcpcontext_connect_address). Returns the handle,
// or the null handle: QEL_E_INVAL, QEL_E_RESOLVE and QEL_E_RESOLVE_AGAIN (the host does not
// resolve, with Fatal 1260), QEL_E_SOCKET, QEL_E_SOCKOPT, QEL_E_CONNECT (qel_os_error_text
// says why), QEL_E_FULL (connection pool, fd-set capacity), QEL_E_NOMEM (the context's
// buffers or state buffers are all taken), QEL_E_TLS (a QEL_TLS context without settings,
// or no session).
conn_t qel_tcpcontext_connect(tcpcontext *context, const char *host, int port);
// The same to an address already resolved (qel_resolve, qel_address_parse): never blocks.
// name is what a TLS connection checks and sends as SNI, the host the address came from
// (null: the address's text). Returns as qel_tcpcontext_connect, without the resolver's
// codes; QEL_E_INVAL also for an address length other than 4 or 16, QEL_E_SOCKET also where
// the machine has no IPv6.
conn_t qel_tcpcontext_connect_address(tcpcontext *context, const qel_address_t *address, int port,
                                      const char *name);

// The context's settings that start at their defaults; each applies to connections made
// afterwards (minimum send space and accepting act at once). All return 0 or QEL_E_INVAL.
int qel_tcpcontext_set_watchers(tcpcontext *context, qel_acceptwatcher_fn acceptwatcher,
                                qel_closewatcher_fn closewatcher);
int qel_tcpcontext_set_finalizer(tcpcontext *context, qel_finalizer_fn finalizer);
int qel_tcpcontext_set_admitwatcher(tcpcontext *context, qel_admitwatcher_fn admitwatcher);
// Parsing waits until the plain send buffer has this much space (default 0). A handler
// that answers each record should set it to its largest answer, so that records wait
// instead of finding no room.
int qel_tcpcontext_set_min_send_space(tcpcontext *context, int32_t bytes);
int qel_tcpcontext_set_accepting(tcpcontext *context, int accepting);
// 1: a heartbeat in which the listening socket is ready accepts every pending connection
// (the socket is made non-blocking for that); 0 (default): at most one per heartbeat.
int qel_tcpcontext_set_accept_all(tcpcontext *context, int accept_all);
// Records parsed per connection per heartbeat (default 1; at least 1).
int qel_tcpcontext_set_parse_iterations(tcpcontext *context, int32_t iterations);
// Serials wrap to 1 on reaching limit (0: no limit).
int qel_tcpcontext_set_serial_limit(tcpcontext *context, uint32_t limit);
// Which transfers refresh a connection's last activity (defaults: read 1, write 0).
int qel_tcpcontext_set_touch(tcpcontext *context, int on_read, int on_write);

// Installs the TLS settings of a QEL_TLS context (the texts are copied, the files read
// now). Returns 0, or QEL_E_INVAL (not a context, no QEL_TLS flag, null settings, a bad
// verify value, a server without certificate or key), QEL_E_TLS (a file cannot be read, the
// key does not match the certificate, the CA store cannot be loaded; each logged as Fatal).
int qel_tcpcontext_set_tls(tcpcontext *context, const qel_tls_settings_t *settings);
// Copies the last failure of the context's connections before their handshake was done into
// *failure; its cause says what happened. Its status is QEL_E_CONNECT (cause CONNECT),
// QEL_E_TLS_NOT_OFFERED (NOT_TLS: only bytes that cannot be TLS prove that the peer does not
// speak it), QEL_E_TLS_VERIFY (CERTIFICATE, PIN; peer_sha256 holds the certificate shown, for
// a trust-on-first-use question) or QEL_E_TLS_HANDSHAKE (CLOSED, SILENT, ALERT, HANDSHAKE).
// Returns 0, or QEL_E_INVAL (not a TLS context, null failure).
int qel_tcpcontext_tls_last_failure(tcpcontext *context, qel_tls_failure_t *failure);
// The reason of a failure whose peer said nothing until the time-out (cause SILENT).
#define QEL_TLS_SILENT_REASON "no answer to the hello"

// Received bytes (raw and plain receive buffers) are overwritten as soon as the parser or
// the decoder has consumed them, and when the connection is freed, so that secrets a peer
// sends (a password) leave no copy in the engine's buffers. Off by default; costs one
// memset of every received byte. Applies to connections made afterwards. 0 or QEL_E_INVAL.
int qel_tcpcontext_set_wipe_received(tcpcontext *context, int wipe);
// The same for the bytes a connection sends (plain and raw send buffers): overwritten once
// they have been encoded or written, so a secret the program sends (the announce password)
// leaves no copy behind. Off by default. 0 or QEL_E_INVAL.
int qel_tcpcontext_set_wipe_sent(tcpcontext *context, int wipe);

// Accept filter entry flags.
#define QEL_FILTER_ACCEPT 1
#define QEL_FILTER_LOG    2
// Appends an IPv4 accept filter entry (address and mask in network byte order). With any
// entry, only matching ACCEPT entries admit, and an IPv6 peer is refused (with the line
// "ipv4filter_check: fatal: only ipv4 is supported"); with none every peer is admitted.
// 0, QEL_E_FULL (64 entries), QEL_E_INVAL.
int qel_tcpcontext_add_ipv4_filter(tcpcontext *context, int flags, uint32_t address, uint32_t mask);

// The bound port of a server context (the real one when created with port 0), or
// QEL_E_INVAL (not a server context), QEL_E_SOCKET (getsockname failed).
int qel_tcpcontext_local_port(tcpcontext *context);
// Live connections of the context, or QEL_E_INVAL.
int qel_tcpcontext_connection_count(tcpcontext *context);

// 1 when the handle is valid, else 0. Sets qel_errno 0 (1) or QEL_E_INVAL (0).
int qel_conn_is_valid(qel_conn *conn, uint32_t serial);
// Bytes that may be written now (free plain send space); 0 while not yet connected or
// negotiating; QEL_E_INVAL for an invalid handle. On a context with non-blocking connect an
// accepted connection, too, counts as connected from its first writable poll (the
// heartbeat after the accept), so an acceptwatcher cannot write yet.
int qel_conn_writable(qel_conn *conn, uint32_t serial);
// Queues all bytes or none. Returns length, or QEL_E_INVAL (null, no bytes, length <= 0,
// not a connection), QEL_E_BAD_SERIAL, QEL_E_NEGOTIATING, QEL_E_NOT_CONNECTED,
// QEL_E_CLOSING, QEL_E_FULL (not enough space).
int qel_conn_write(qel_conn *conn, uint32_t serial, const void *bytes, int length);
// Sends what is queued now instead of in the connection's next I/O pass, so that a record
// written for one connection from another's handler leaves before the rest of the
// heartbeat's work. Only a plain stream whose last send found room sends here, once, at most
// one I/O chunk; any other connection, and a send that fails, leaves its bytes to the pass
// (which reports a failure as always). Returns the bytes sent (0: none), or QEL_E_INVAL.
int qel_conn_flush(qel_conn *conn, uint32_t serial);
// Marks the connection closing: no more writes; the poll frees it once its output is
// flushed (reason 2) or after the close time-out (reason 3). Status in qel_errno: 0,
// QEL_E_INVAL, QEL_E_ALREADY_CLOSED.
void qel_conn_close(qel_conn *conn, uint32_t serial);
// Makes the handle the null handle. qel_errno 0.
void qel_conn_clear(conn_t *handle);
// The connection's state buffer and its size, or null: no state buffer (status 0),
// QEL_E_INVAL (invalid handle).
void *qel_conn_get_state_buffer(qel_conn *conn, uint32_t serial, int32_t *size);
// The peer's IPv4 address (network byte order) and port (host order). 0, QEL_E_INVAL, or
// QEL_E_UNSUPPORTED for an IPv6 peer (address 0, the port filled): see the call below.
int qel_conn_get_peer(qel_conn *conn, uint32_t serial, uint32_t *address, uint16_t *port);
// The peer's address of either family and port (host order). 0 or QEL_E_INVAL.
int qel_conn_get_peer_address(qel_conn *conn, uint32_t serial, qel_address_t *address,
                              uint16_t *port);
// 1 once the connection's TCP connect has completed (also while a key exchange or a TLS
// handshake still runs, when qel_conn_writable is 0), 0 while it is in progress. Sets
// qel_errno 0, or returns QEL_E_INVAL for an invalid handle.
int qel_conn_connected(qel_conn *conn, uint32_t serial);
// Fills *info for a TLS connection whose handshake is done. Returns 0, or QEL_E_INVAL
// (invalid handle, not a TLS connection, null info), QEL_E_NEGOTIATING (handshake running).
int qel_conn_tls_info(qel_conn *conn, uint32_t serial, qel_tls_info_t *info);
// Frees the connection now: closewatcher (when notify) with the reason, the context's
// finalizer, socket, buffers, record. Returns 0, QEL_E_INVAL (not a live connection),
// QEL_E_ALREADY_CLOSED (already being freed: from inside its own watcher).
int qel_conn_free(qel_conn *conn, int notify, int reason);

// The record parser for 2-byte big-endian length records on the plain stream: hands one
// complete record to the context's record handler and consumes it. Returns the handler's
// result, 0 while a record is incomplete, QEL_E_TOO_LONG when the announced record can
// never fit the receive buffer, QEL_E_INVAL for an invalid handle.
int qel_protocol_parser_bin16(qel_conn *conn, uint32_t serial);
// Queues one record. Returns length + 2, or QEL_E_INVAL (invalid handle, negative length,
// null payload), QEL_E_TOO_LONG (above 65535), QEL_E_NO_SEND_SPACE (also while not yet
// usable), or a qel_conn_write code.
int qel_protocol_write_bin16(qel_conn *conn, uint32_t serial, const void *payload, int length);

#ifdef __cplusplus
}
#endif

#endif
