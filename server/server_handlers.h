// server_handlers: what the server does with each client message. Server thread only; the
// record handler is called by the engine inside qel_heartbeat.
//
// Before login only VersionCheck and Login are served; SendText and Announce from a
// connection that has not logged in are dropped (the real client can send them while it
// logs in again after a lost connection, so they are no sign of a bad client). A record
// that breaks the protocol closes the connection; one cut short inside a string is dropped.
#ifndef PARVELA_SERVER_HANDLERS_H
#define PARVELA_SERVER_HANDLERS_H

#include "engine/include/qel.h"

// The context's record handler. 0 handled or ignored; -1 protocol error (the engine closes).
int server_record_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload,
                          int length);

#endif
