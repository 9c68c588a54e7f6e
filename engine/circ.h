// circ: circuits carried inside connections, their lookup tables, the idle-timeout scan
// run by the TCP poll, and their close with its notice. Heartbeat thread only.
#ifndef QEL_CIRC_H
#define QEL_CIRC_H

#include "engine/tcp.h"

// What a context shares with its accepted connections when it carries circs.
struct circ_set {
    int buffer_array; // element array each accepted connection takes its circ buffer from
};

// One circuit. Fields up to in_use are what the closing side relies on.
struct qel_circ {
    qel_conn *conn;        // the connection that carries it
    linbuf buffer;         // its own buffer, released at close
    uint32_t id;           // first key in the circ table
    uint16_t second_key;   // second key in the circ table
    int32_t serial;        // passed to the callbacks
    int32_t idle_timeout;  // seconds without activity before the scan closes it
    void *state_buffer;    // an element of the connection's state-buffer array, or null
    int32_t last_activity; // engine time of the last activity
    int in_use;            // cleared at close
};

// One entry of a circ table: the pair, its value and the next entry of its bucket.
struct circ_entry {
    uint32_t id;
    uint16_t second_key;
    void *value;
    circ_entry *next;
};

// One circ lookup table: buckets of entries kept in an element array.
struct circ_table {
    int in_use;
    int bucket_count;
    circ_entry **buckets;
    int entry_array;
};

// Close reasons given to a circ closewatcher.
#define CIRC_CLOSE_CONNECTION 1 // its connection was freed
#define CIRC_CLOSE_REQUESTED  2
#define CIRC_CLOSE_IDLE       3 // the idle-timeout scan

// The close notice: 1909, 2, id, second key, 2, 0 (big-endian).
#define CIRC_NOTICE_LEN   14
#define CIRC_NOTICE_MAGIC 1909

// The circ tables made at start-up (zeroed), and their count.
extern circ_table *circ_tables;
extern int circ_table_count;

// Makes count zeroed tables with qel_malloc: 0 or QEL_E_NOMEM. count <= 0: none.
int circ_tables_create(int count);

// Opens table row with bucket_count buckets and room for entry_count entries (allocated
// now, never on the heartbeat path). 0, or QEL_E_INVAL (bad row, in use, bad counts),
// QEL_E_NOMEM.
int circ_table_open(int row, int bucket_count, int entry_count);
// Closes the row and frees what it holds. 0 or QEL_E_INVAL.
int circ_table_close(int row);
// Adds the pair with its value: 0, QEL_E_INVAL (bad row), QEL_E_FULL (no entry left).
int circ_table_add(int row, uint32_t id, uint16_t second_key, void *value);
// The value of the pair, or null (QEL_E_INVAL bad row, QEL_E_NOT_FOUND).
void *circ_table_find(int row, uint32_t id, uint16_t second_key);
// Removes the pair: 0, QEL_E_INVAL (bad row or row not in use), QEL_E_NOT_FOUND.
int circ_table_remove(int row, uint32_t id, uint16_t second_key);
// The bucket of a pair in a table of bucket_count buckets.
int circ_bucket_of(uint32_t id, uint16_t second_key, int bucket_count);

// Gives a context circs: an array of circ_count circ records ("circ<port>"), the table row
// its circs are entered in (opened here), and the two callbacks (null for none); applies
// to connections made afterwards. 0, or QEL_E_INVAL (already has circs, bad counts),
// QEL_E_FULL (the array), or circ_table_open's code.
int circ_context_enable(tcpcontext *context, int circ_count, int table_row, int bucket_count,
                        qel_circ_closewatcher_fn closewatcher, qel_circ_finalizer_fn finalizer);
// Ends the context's circ array and table row (its connections are already freed).
void circ_context_release(tcpcontext *context);

// Opens a circ on a live connection of a context with circs, entered in its table row;
// with_state_buffer takes an element of the connection's state-buffer array for it, and
// buffer_array (or -1) gives its linear buffer. Last activity is now. The circ, or null:
// QEL_E_INVAL (no circs, bad connection), QEL_E_FULL (circ array or table), QEL_E_NOMEM.
qel_circ *circ_open(qel_conn *conn, uint32_t id, uint16_t second_key, int32_t serial,
                    int32_t idle_timeout, int with_state_buffer, int buffer_array);
// Notes activity on the circ now.
void circ_touch(qel_circ *circ);

// The idle-timeout scan of one context: one circ slot per poll.
void circ_idle_scan(tcpcontext *context);

// Closes a circ: its connection's circ closewatcher (when asked) with the reason, the close
// notice on its connection (when asked), then qel_circ_close. 0, or QEL_E_INVAL when the
// circ is not open under that serial (nothing is done then).
int qel_circ_close_internal(qel_circ *circ, int32_t serial, int call_watcher, int send_notice,
                            int reason);
// The context's circ finalizer, removal from the table row, the state buffer and linear
// buffer given back, the record given back, in use cleared; each failure is logged and the
// next step runs. 0, or QEL_E_INVAL when the circ is not open under that serial.
int qel_circ_close(qel_circ *circ, int32_t serial);

// Builds the close notice of a circ into 14 bytes.
void circ_build_notice(unsigned char notice[CIRC_NOTICE_LEN], uint32_t id, uint16_t second_key);

// Closes every circ of a connection that is being freed (watcher told, no notice).
void circ_conn_closed(qel_conn *conn);

// Gives an accepted connection its circ buffer when the context has a circ set; leaves it
// unset otherwise. 0, or the buffer array's status.
int circ_attach_buffer(tcpcontext *context, qel_conn *conn);

#endif
