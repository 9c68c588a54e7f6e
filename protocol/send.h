// send: builds one message and queues it as a bin16 record on a connection: the client's
// four senders, and the writer of a payload packed before, which the server uses (it packs
// once for many receivers). Call from the heartbeat thread only.
//
// Every sender packs into a PROTOCOL_BUILD_BUFFER-byte area and hands the payload to
// qel_protocol_write_bin16. Returns what that returns (payload length + 2), or a negative
// status with nothing sent: the pack codes of protocol/messages.h (QEL_E_TOO_LONG for a
// string over its limit, QEL_E_INVAL, QEL_E_FULL), or the writer's codes (QEL_E_INVAL for
// an invalid handle, QEL_E_NO_SEND_SPACE, ...).
#ifndef PARVELA_PROTOCOL_SEND_H
#define PARVELA_PROTOCOL_SEND_H

#include "engine/include/qel.h"
#include "protocol/messages.h"

// ---- Client to server ---------------------------------------------------------------

int protocol_send_version_check(conn_t c, int32_t version, int32_t stamp, int32_t tick_count,
                                int32_t constant);
int protocol_send_login(conn_t c, const char *nickname, int nickname_length, int32_t longitude,
                        int32_t latitude, int red, int green, int blue);
int protocol_send_text(conn_t c, uint32_t addressee, const char *text, int text_length);
int protocol_send_announce(conn_t c, const char *password, int password_length, const char *text,
                           int text_length, int red, int green, int blue);

// ---- Either direction ---------------------------------------------------------------

// Queues a payload packed before (one pack, many receivers). Returns as the senders do.
int protocol_send_payload(conn_t c, const unsigned char *payload, int length);

#endif
