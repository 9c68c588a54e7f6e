// circ: circuits carried inside connections; the closing side, driven by the TCP poll.
// Heartbeat thread only.
#ifndef QEL_CIRC_H
#define QEL_CIRC_H

#include "tcp.h"

// What a context shares with its accepted connections when it carries circs.
struct circ_set {
    int buffer_array; // element array each accepted connection takes its circ buffer from
};

// One circ lookup table: buckets of (id, second key) entries kept in an element array.
struct circ_table {
    int in_use;
    int bucket_count;
    void **buckets;
    int entry_array;
};

// The circ tables made at start-up (zeroed), and their count.
extern circ_table *circ_tables;
extern int circ_table_count;

// Makes count zeroed tables with qel_malloc: 0 or QEL_E_NOMEM. count <= 0: none.
int circ_tables_create(int count);

// The idle-timeout scan of one context (one circ slot per poll); nothing for a context
// without circs (circ array id -1).
void circ_idle_scan(tcpcontext *context);

// Gives an accepted connection its circ buffer when the context has a circ set; leaves it
// unset otherwise. 0, or the buffer array's status.
int circ_attach_buffer(tcpcontext *context, qel_conn *conn);

#endif
