// send: the senders; each packs into its own build area, then writes one record.
#include "protocol/send.h"

#include <string.h>

namespace
{

// Copies a caller's string into a record field; a string over the field's limit (or a
// negative length) is kept as the length alone so that packing refuses it.
void copy_field(char *field, int32_t *field_length, int limit, const char *text, int length)
{
    *field_length = length;
    if (text == nullptr || length < 0 || length > limit) {
        if (text == nullptr && length > 0) *field_length = -1;
        return;
    }
    memcpy(field, text, (size_t)length);
    field[length] = '\0';
}

uint8_t low_byte(int value)
{
    return (uint8_t)(value & 0xFF);
}

} // namespace

int protocol_send_payload(conn_t c, const unsigned char *payload, int length)
{
    if (length < 0) return length; // a pack failure passed straight on
    return qel_protocol_write_bin16(c.conn, c.serial, payload, length);
}

namespace
{

// One sender body: pack with the given function into a fresh build area, then write.
template <typename Message>
int send_packed(conn_t c, int (*pack)(unsigned char *, int, const Message *), const Message *m)
{
    unsigned char area[PROTOCOL_BUILD_BUFFER];
    int length = pack(area, (int)sizeof area, m);
    return protocol_send_payload(c, area, length);
}

} // namespace

int protocol_send_version_check(conn_t c, int32_t version, int32_t stamp, int32_t tick_count,
                                int32_t constant)
{
    VersionCheckMessage m = {version, stamp, tick_count, constant};
    return send_packed(c, protocol_pack_version_check, &m);
}

int protocol_send_login(conn_t c, const char *nickname, int nickname_length, int32_t longitude,
                        int32_t latitude, int red, int green, int blue)
{
    LoginMessage m = {};
    copy_field(m.nickname, &m.nickname_length, PROTOCOL_NICKNAME_MAX, nickname, nickname_length);
    m.longitude = longitude;
    m.latitude = latitude;
    m.red = low_byte(red);
    m.green = low_byte(green);
    m.blue = low_byte(blue);
    return send_packed(c, protocol_pack_login, &m);
}

int protocol_send_text(conn_t c, uint32_t addressee, const char *text, int text_length)
{
    SendTextMessage m = {};
    m.addressee = addressee;
    copy_field(m.text, &m.text_length, PROTOCOL_TEXT_MAX, text, text_length);
    return send_packed(c, protocol_pack_send_text, &m);
}

int protocol_send_announce(conn_t c, const char *password, int password_length, const char *text,
                           int text_length, int red, int green, int blue)
{
    AnnounceMessage m = {};
    copy_field(m.password, &m.password_length, PROTOCOL_PASSWORD_MAX, password, password_length);
    copy_field(m.text, &m.text_length, PROTOCOL_TEXT_MAX, text, text_length);
    m.red = low_byte(red);
    m.green = low_byte(green);
    m.blue = low_byte(blue);
    int result;
    {
        unsigned char area[PROTOCOL_BUILD_BUFFER];
        int length = protocol_pack_announce(area, (int)sizeof area, &m);
        result = protocol_send_payload(c, area, length);
        // The password does not linger on the stack; a plain memset before the end of the
        // area's life is a dead store the compiler may drop.
        explicit_bzero(area, sizeof area);
    }
    explicit_bzero(&m, sizeof m);
    return result;
}
