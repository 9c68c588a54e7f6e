// load_wire_parvela: Login, SendText and the server's records, packed and read by the
// protocol module the client and the server use, in the engine's 2-byte length framing.
#include "bench/server_load/load_wire.h"
#include "protocol/messages.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Prepends the big-endian record length to a payload packed at out + 2.
int frame(unsigned char *out, int payload_length)
{
    if (payload_length < 0 || payload_length > 0xFFFF) return -1;
    out[0] = (unsigned char)(payload_length >> 8);
    out[1] = (unsigned char)(payload_length & 0xFF);
    return payload_length + 2;
}

// Every client stands somewhere else on the globe, in millionths of a degree.
int parvela_login(unsigned char *out, int size, int index)
{
    if (size < 2) return -1;
    LoginMessage m = {};
    m.nickname_length = snprintf(m.nickname, sizeof m.nickname, "load%05d", index);
    m.longitude = ((index * 7919) % 360000 - 180000) * 1000;
    m.latitude = ((index * 104729) % 170000 - 85000) * 1000;
    m.red = (uint8_t)(index * 37);
    m.green = (uint8_t)(index * 91);
    m.blue = 200;
    return frame(out, protocol_pack_login(out + 2, size - 2, &m));
}

int parvela_text(unsigned char *out, int size, int to_index, uint32_t to_id, int64_t stamp_ns,
                 uint32_t sender, uint32_t seq)
{
    (void)to_index;
    if (size < 2) return -1;
    SendTextMessage m = {};
    m.addressee = to_id;
    m.text_length = load_text_format(m.text, (int)sizeof m.text, stamp_ns, sender, seq);
    if (m.text_length < 0) return -1;
    return frame(out, protocol_pack_send_text(out + 2, size - 2, &m));
}

void describe(LoadEvent *event, const ServerMessage *m)
{
    switch (m->id) {
    case PROTOCOL_ID_LOGIN_RESULT:
        event->kind = m->login_result.result == 0 ? LOAD_EVENT_LOGGED_IN : LOAD_EVENT_REFUSED;
        event->user_id = m->login_result.user_id;
        break;
    case PROTOCOL_ID_TEXT_FROM:
        event->kind = LOAD_EVENT_TEXT;
        event->stamp_ns = load_text_stamp(m->text_from.text, m->text_from.text_length);
        event->has_origin = load_text_origin(m->text_from.text, m->text_from.text_length,
                                             &event->sender, &event->seq) == 0;
        break;
    case PROTOCOL_ID_THIRD_PARTY_MESSAGE: event->kind = LOAD_EVENT_FANOUT; break;
    default: break;
    }
}

int parvela_next_event(const unsigned char *in, int length, int room, LoadEvent *event)
{
    event->kind = LOAD_EVENT_NONE;
    event->has_origin = 0;
    if (length < 2) return 0;
    int payload_length = (in[0] << 8) | in[1];
    if (payload_length + 2 > room) {
        event->kind = LOAD_EVENT_ERROR;
        return -1;
    }
    if (length < payload_length + 2) return 0;
    ServerMessage m;
    int verdict = protocol_decode_server_message(in + 2, payload_length, &m);
    if (verdict == PROTOCOL_DECODE_ERROR) {
        event->kind = LOAD_EVENT_ERROR;
    } else if (verdict == PROTOCOL_DECODE_OK) {
        describe(event, &m);
    }
    return payload_length + 2;
}

} // namespace

const LoadWire load_wire_parvela = {"parvela", parvela_login, parvela_text, parvela_next_event};
