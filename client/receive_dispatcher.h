// receive_dispatcher: the record handler of the client's connection. It decodes one server
// record by the receiving rules and hands the message to its handler. Called by the engine
// inside qel_heartbeat (main thread).
#pragma once

#include "engine/include/qel.h"

// A record shorter than 4 bytes, or one cut short inside a bytes field, is ignored (0). A
// record cut short inside an i4 or i1 field, a string over its limit, a reserved or 64-bit
// length prefix, or an id the client does not know is a protocol error: "Protocol error" and
// -1, so the engine ends the connection. Bytes after the last field are ignored. Otherwise
// the handler's result: 0, or -1 after a failed login.
int receive_dispatcher(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length);
