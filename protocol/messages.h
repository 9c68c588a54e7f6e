// messages: every application message of both directions as a plain record, its
// packing and unpacking, and the rules that decide what a received record means. Pure; no
// state, so any thread may call it (the engine calls it from the heartbeat thread).
//
// A record's payload is the command id (i4) followed by the message's fields, packed with
// the engine's binary primitives. Pack functions write a whole payload (id included);
// unpack functions read one (id included) and fail with QEL_E_INVAL when the id differs.
#ifndef PARVELA_PROTOCOL_MESSAGES_H
#define PARVELA_PROTOCOL_MESSAGES_H

#include <stdint.h>

// ---- Constants of the protocol revision ---------------------------------------------

#define PROTOCOL_VERSION       10001
#define PROTOCOL_STAMP         0x1344A459
#define PROTOCOL_PING_CONSTANT 1000 // the fourth field of every VersionCheck

#define PROTOCOL_NICKNAME_MAX 32
#define PROTOCOL_TEXT_MAX     128
#define PROTOCOL_PASSWORD_MAX 32

// Every sender builds its payload in an area of this size.
#define PROTOCOL_BUILD_BUFFER 32768

// Announce carries a colour that the client always sends as yellow.
#define PROTOCOL_ANNOUNCE_RED   255
#define PROTOCOL_ANNOUNCE_GREEN 255
#define PROTOCOL_ANNOUNCE_BLUE  0

// Command ids. Client to server: 1, 10, 16, 100; server to client: 2, 11, 13, 15, 17, 19, 101.
#define PROTOCOL_ID_VERSION_CHECK       1
#define PROTOCOL_ID_VERSION_REPLY       2
#define PROTOCOL_ID_LOGIN               10
#define PROTOCOL_ID_LOGIN_RESULT        11
#define PROTOCOL_ID_USER_JOINED         13
#define PROTOCOL_ID_USER_LEFT           15
#define PROTOCOL_ID_SEND_TEXT           16
#define PROTOCOL_ID_TEXT_FROM           17
#define PROTOCOL_ID_THIRD_PARTY_MESSAGE 19
#define PROTOCOL_ID_ANNOUNCE            100
#define PROTOCOL_ID_SYSTEM_TEXT         101

// The largest payload of any message (an Announce with both strings at their limits).
#define PROTOCOL_LARGEST_PAYLOAD (4 + 1 + PROTOCOL_PASSWORD_MAX + 1 + PROTOCOL_TEXT_MAX + 3)

// ---- Records ------------------------------------------------------------------------
// Strings are byte strings with an explicit length (a zero byte is an ordinary byte on the
// wire); unpack also terminates them, so a received nickname or text can be used as a C
// string. Coordinates are signed millionths of a degree; user ids are unsigned.

// Client to server.
struct VersionCheckMessage {
    int32_t version;
    int32_t stamp;
    int32_t tick_count; // the sender's milliseconds since its system started
    int32_t constant;   // PROTOCOL_PING_CONSTANT
};

struct LoginMessage {
    char nickname[PROTOCOL_NICKNAME_MAX + 1];
    int32_t nickname_length;
    int32_t longitude;
    int32_t latitude;
    uint8_t red, green, blue;
};

struct SendTextMessage {
    uint32_t addressee;
    char text[PROTOCOL_TEXT_MAX + 1];
    int32_t text_length;
};

struct AnnounceMessage {
    char password[PROTOCOL_PASSWORD_MAX + 1];
    int32_t password_length;
    char text[PROTOCOL_TEXT_MAX + 1];
    int32_t text_length;
    uint8_t red, green, blue;
};

// Server to client.
struct VersionReplyMessage {
    int32_t version;
    int32_t stamp;
    int32_t extra; // ignored by the client
};

struct LoginResultMessage {
    int32_t result; // 0 success, anything else failure
    uint32_t user_id;
};

struct UserJoinedMessage {
    uint32_t user_id;
    char nickname[PROTOCOL_NICKNAME_MAX + 1];
    int32_t nickname_length;
    int32_t longitude;
    int32_t latitude;
    int32_t extra; // ignored by the client
    uint8_t red, green, blue;
};

struct UserLeftMessage {
    uint32_t user_id;
};

struct TextFromMessage {
    uint32_t sender;
    char text[PROTOCOL_TEXT_MAX + 1];
    int32_t text_length;
};

struct ThirdPartyMessage {
    uint32_t sender;
    uint32_t addressee;
    uint8_t red, green,
        blue; // ignored by the client; the reference server sends the sender's colour
};

struct SystemTextMessage {
    char text[PROTOCOL_TEXT_MAX + 1];
    int32_t text_length;
    uint8_t red, green, blue;
};

// ---- Pack and unpack ----------------------------------------------------------------
// pack: writes the payload into buffer (size bytes). Returns its length, or QEL_E_TOO_LONG
// (a string over its limit), QEL_E_INVAL (null argument, negative string length),
// QEL_E_FULL (the payload does not fit size). Nothing useful is left in buffer on failure.
// unpack: reads a payload of length bytes. Returns 0, or the first failing field's code:
// QEL_E_SHORT (the record ends inside a bytes field: its prefix or its data), QEL_E_FULL
// (the record ends inside an i4 or i1 field, or a string is longer than its limit),
// QEL_E_UNSUPPORTED (reserved prefix byte 255, a length above 32 bits), QEL_E_INVAL (null
// argument, or the payload's id is another message's). out is unspecified on failure.
// Bytes after the last field are ignored. Neither sets qel_errno beyond what the engine's
// primitives set.

int protocol_pack_version_check(unsigned char *buffer, int size, const VersionCheckMessage *m);
int protocol_unpack_version_check(const unsigned char *payload, int length,
                                  VersionCheckMessage *out);
int protocol_pack_login(unsigned char *buffer, int size, const LoginMessage *m);
int protocol_unpack_login(const unsigned char *payload, int length, LoginMessage *out);
int protocol_pack_send_text(unsigned char *buffer, int size, const SendTextMessage *m);
int protocol_unpack_send_text(const unsigned char *payload, int length, SendTextMessage *out);
int protocol_pack_announce(unsigned char *buffer, int size, const AnnounceMessage *m);
int protocol_unpack_announce(const unsigned char *payload, int length, AnnounceMessage *out);

int protocol_pack_version_reply(unsigned char *buffer, int size, const VersionReplyMessage *m);
int protocol_unpack_version_reply(const unsigned char *payload, int length,
                                  VersionReplyMessage *out);
int protocol_pack_login_result(unsigned char *buffer, int size, const LoginResultMessage *m);
int protocol_unpack_login_result(const unsigned char *payload, int length, LoginResultMessage *out);
int protocol_pack_user_joined(unsigned char *buffer, int size, const UserJoinedMessage *m);
int protocol_unpack_user_joined(const unsigned char *payload, int length, UserJoinedMessage *out);
int protocol_pack_user_left(unsigned char *buffer, int size, const UserLeftMessage *m);
int protocol_unpack_user_left(const unsigned char *payload, int length, UserLeftMessage *out);
int protocol_pack_text_from(unsigned char *buffer, int size, const TextFromMessage *m);
int protocol_unpack_text_from(const unsigned char *payload, int length, TextFromMessage *out);
int protocol_pack_third_party_message(unsigned char *buffer, int size, const ThirdPartyMessage *m);
int protocol_unpack_third_party_message(const unsigned char *payload, int length,
                                        ThirdPartyMessage *out);
int protocol_pack_system_text(unsigned char *buffer, int size, const SystemTextMessage *m);
int protocol_unpack_system_text(const unsigned char *payload, int length, SystemTextMessage *out);

// ---- Decoding a received record -----------------------------------------------------
// The receiver's rules, the same in both directions:
// - a record shorter than 4 bytes carries no id and is ignored;
// - a record cut short inside a bytes field (QEL_E_SHORT) is ignored;
// - a record cut short inside an i4 or i1 field, a string over its limit, a reserved or
//   64-bit length prefix, or an id that this direction does not know is a protocol error;
// - bytes after the last field are ignored.

#define PROTOCOL_DECODE_OK     0  // out holds the message
#define PROTOCOL_DECODE_IGNORE 1  // drop the record silently
#define PROTOCOL_DECODE_ERROR  -1 // protocol error: end the connection

struct ServerMessage {
    int32_t id;     // PROTOCOL_ID_ of the member that is filled (0 when none)
    int32_t status; // the unpack status behind an IGNORE or ERROR (0 when ok)
    union {
        VersionReplyMessage version_reply;
        LoginResultMessage login_result;
        UserJoinedMessage user_joined;
        UserLeftMessage user_left;
        TextFromMessage text_from;
        ThirdPartyMessage third_party;
        SystemTextMessage system_text;
    };
};

struct ClientMessage {
    int32_t id;
    int32_t status;
    union {
        VersionCheckMessage version_check;
        LoginMessage login;
        SendTextMessage send_text;
        AnnounceMessage announce;
    };
};

// Decodes a server-to-client record. Returns PROTOCOL_DECODE_OK, _IGNORE or _ERROR.
int protocol_decode_server_message(const unsigned char *payload, int length, ServerMessage *out);
// Decodes a client-to-server record, the same way.
int protocol_decode_client_message(const unsigned char *payload, int length, ClientMessage *out);

// The message's name for log lines ("VersionCheck", ...), or "unknown".
const char *protocol_message_name(int32_t id);

#endif
