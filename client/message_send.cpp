/*
 * Passes the user's texts and announcements to the protocol sender when the session's connection
 * can take them, and enters in the conversations only what the sender accepted. Both paths ask for
 * the connection on each call, so no handle is kept between calls.
 */
#include "client/message_send.h"

#include "client/conversations.h"
#include "client/session.h"
#include "protocol/send.h"

#include <cstring>

namespace
{

bool usable(conn_t c)
{
    return qel_conn_writable(c.conn, c.serial) > 0;
}

} // namespace

int send_text(uint32_t user_id, const char *text)
{
    conn_t c = session_connection();
    if (!usable(c)) return MESSAGE_SEND_NOT_CONNECTED;
    int sent = protocol_send_text(c, user_id, text, (int)strlen(text));
    // A negative status means nothing went out, so the conversation must not show it.
    if (sent >= 0) conversation_sent(user_id, text);
    return sent;
}

int send_announcement(const char *password, const char *text)
{
    conn_t c = session_connection();
    if (!usable(c)) return MESSAGE_SEND_NOT_CONNECTED;
    int sent = protocol_send_announce(c, password, (int)strlen(password), text, (int)strlen(text),
                                      PROTOCOL_ANNOUNCE_RED, PROTOCOL_ANNOUNCE_GREEN,
                                      PROTOCOL_ANNOUNCE_BLUE);
    if (sent >= 0) conversation_server_text(text, 1);
    return sent;
}
