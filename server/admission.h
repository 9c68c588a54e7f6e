// admission: which new connection gets a session, before anything is read from it (before a
// TLS handshake). Server thread only.
//
// A connection is unfinished from its accept until its login: a TLS handshake, the version
// exchange, the Login. Unfinished connections are what a flood of half handshakes is made
// of, so they are held to --pending-per-address per peer address (an IPv6 peer by its /64),
// and when every session is taken the oldest unfinished one is closed to make room for the
// newcomer (one whose handshake still runs before one past it), rather than the newcomer refused: a
// flood, from one address or many, then only pushes itself out, and a real client's handshake and
// login, taking a few heartbeats, is done long before a whole server's worth of newer connections
// has come.
#ifndef PARVELA_ADMISSION_H
#define PARVELA_ADMISSION_H

#include "engine/include/qel.h"
#include "server/server_session.h"

#include <stdint.h>

// The tables of admission for `sessions` sessions. 0, or -1 out of memory.
int admission_create(int32_t sessions);
void admission_destroy(void);

// The admitwatcher of every listening context: takes a session for the connection (making
// room when there is none), or refuses it (-1).
int admission_admit(qel_conn *conn, uint32_t serial);
// The connection's TLS handshake (or key exchange) is done, or it has none: the acceptwatcher.
void admission_connected(Session *s);
// The session logged in: it no longer counts as unfinished.
void admission_logged_in(Session *s);
// The session's connection is being freed.
void admission_release(Session *s);

#endif
