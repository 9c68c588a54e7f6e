// message_send: the user's texts and announcements out on the session's connection, each
// sent only when the connection is usable. Main thread only.
#pragma once

#include <cstdint>

// Nothing sent: the connection is not usable.
inline constexpr int MESSAGE_SEND_NOT_CONNECTED = -1;

// MESSAGE_SEND_NOT_CONNECTED with nothing sent when the connection is not usable (qel_conn_writable
// 0 or less); otherwise what the sender returns: the record's length, or a negative status with
// nothing sent (a text over 128 bytes, no send space).
int send_text(uint32_t user_id, const char *text);
// The same test, then Announce with the yellow the client always sends. The password goes
// out as typed and is never written anywhere else.
int send_announcement(const char *password, const char *text);
