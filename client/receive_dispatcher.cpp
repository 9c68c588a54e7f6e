// receive_dispatcher: the decoding rules, then a switch over the message id.
#include "client/receive_dispatcher.h"

#include "client/receive_handlers.h"
#include "protocol/messages.h"

#include "base/debug_text.h"

int receive_dispatcher(qel_conn *, uint32_t, const unsigned char *payload, int length)
{
    ServerMessage m;
    switch (protocol_decode_server_message(payload, length, &m)) {
    case PROTOCOL_DECODE_OK: break;
    case PROTOCOL_DECODE_IGNORE: return 0;
    default: debug_text("Protocol error"); return -1;
    }
    switch (m.id) {
    case PROTOCOL_ID_VERSION_REPLY: return handle_version_reply(&m.version_reply);
    case PROTOCOL_ID_LOGIN_RESULT: return handle_login_result(&m.login_result);
    case PROTOCOL_ID_USER_JOINED: return handle_user_joined(&m.user_joined);
    case PROTOCOL_ID_USER_LEFT: return handle_user_left(&m.user_left);
    case PROTOCOL_ID_TEXT_FROM: return handle_text_from(&m.text_from);
    case PROTOCOL_ID_THIRD_PARTY_MESSAGE: return handle_third_party_message(&m.third_party);
    case PROTOCOL_ID_SYSTEM_TEXT: return handle_system_text(&m.system_text);
    }
    debug_text("Protocol error"); // an id the decoder knows but the client has no handler for
    return -1;
}
