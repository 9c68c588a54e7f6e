// keyex: the Diffie-Hellman negotiation on a connection's raw stream before any
// application byte passes. Heartbeat thread only.
#ifndef QEL_KEYEX_H
#define QEL_KEYEX_H

#include "conn.h"

// Queues the client hello and enters the busy state: 0, or QEL_E_FULL (no raw send room).
int keyex_start_client(qel_conn *conn);
// One negotiation step on received bytes: 0 (waiting or progress) or a negative status.
int keyex_server_step(qel_conn *conn);
int keyex_client_step(qel_conn *conn);

#endif
