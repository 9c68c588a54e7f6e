// messages: records, pack, unpack and the decoding rules of both directions.
#include "protocol/messages.h"

#include "engine/include/qel.h"

#include <string.h>

namespace
{

// A packing cursor that keeps the first failure: once position is negative every later
// put does nothing, so a message is written as a plain sequence of puts.
struct Packer {
    // Borrowed from the caller and not freed here, so the buffer must outlive the packer.
    unsigned char *area;
    int size;
    // Does two jobs: the offset of the next write while it is 0 or more, and the error code once
    // it is negative. It is also what the pack functions return.
    int position;
};

// Writes the message id as the first field, which is where record_id and unpacker_start look for
// it. Bad arguments are not reported here; they travel in position, so a pack function needs no
// check between its puts.
Packer packer_start(unsigned char *area, int size, int32_t id)
{
    Packer p = {area, size, 0};
    // Tested before the first push, so a null buffer or a negative size does not get as far as the
    // qel_binary calls.
    if (area == nullptr || size < 0) {
        p.position = QEL_E_INVAL;
        return p;
    }
    p.position = qel_binary_push_i4(area, 0, size, id);
    return p;
}

void put_i4(Packer *p, int32_t value)
{
    // The push functions take position before size, while the pop functions take size before
    // position. Both are ints, so swapping them would compile without complaint.
    if (p->position >= 0) p->position = qel_binary_push_i4(p->area, p->position, p->size, value);
}

void put_i1(Packer *p, uint8_t value)
{
    if (p->position >= 0) p->position = qel_binary_push_i1(p->area, p->position, p->size, value);
}

// limit is the protocol's cap for this field and is separate from the room left in the buffer,
// which is left to the push. A length equal to limit is accepted. The count comes from length
// alone; no terminator is looked for in bytes.
void put_bytes(Packer *p, const char *bytes, int32_t length, int limit)
{
    // Comes before the length checks, so that a bad length in a later field cannot replace the
    // code of an earlier failure.
    if (p->position < 0) return;
    if (length < 0) {
        p->position = QEL_E_INVAL;
        return;
    }
    if (length > limit) {
        p->position = QEL_E_TOO_LONG;
        return;
    }
    p->position = qel_binary_push_bytes(p->area, p->position, p->size, bytes, length);
}

// The unpacking counterpart; position negative = the first failure's code.
struct Unpacker {
    const unsigned char *area;
    int size;
    int position;
};

// Starts reading at the id and accepts the payload only if it is the id the caller expects. On
// success position stands just past the id, at the first field of the message.
Unpacker unpacker_start(const unsigned char *payload, int length, int32_t id)
{
    Unpacker u = {payload, length, 0};
    if (payload == nullptr || length < 0) {
        u.position = QEL_E_INVAL;
        return u;
    }
    int32_t found = 0;
    u.position = qel_binary_pop_i4(payload, length, 0, &found);
    // The ids are compared only after a successful pop. Otherwise found would still be 0 and the
    // mismatch would overwrite the pop's own code, which decode_verdict needs to tell a short
    // record from a bad one.
    if (u.position >= 0 && found != id) u.position = QEL_E_INVAL;
    return u;
}

// After an earlier failure the output is not touched, so the remaining fields of a message keep
// whatever the caller had in them.
void get_i4(Unpacker *u, int32_t *out)
{
    if (u->position >= 0) u->position = qel_binary_pop_i4(u->area, u->size, u->position, out);
}

// Reads through a signed temporary because the wire field is an i4. The cast restores the upper
// half of the range: 4294967295 is packed as -1 and comes back as 4294967295. The output is
// written only on success.
void get_u4(Unpacker *u, uint32_t *out)
{
    int32_t value = 0;
    get_i4(u, &value);
    if (u->position >= 0) *out = (uint32_t)value;
}

void get_i1(Unpacker *u, uint8_t *out)
{
    if (u->position >= 0) u->position = qel_binary_pop_i1(u->area, u->size, u->position, out);
}

// destination has room for limit bytes and a terminator.
void get_bytes(Unpacker *u, char *destination, int32_t *length, int limit)
{
    // Leaves destination and length as they were when an earlier field has failed.
    if (u->position < 0) return;
    int capacity = limit;
    int position = qel_binary_pop_bytes(u->area, u->size, u->position, destination, &capacity);
    // Stored before the test below, so a failure is kept for the later gets and for unpacked.
    u->position = position;
    if (position < 0) return;
    // capacity went in as limit and came back as the number of bytes read. With limit bytes read,
    // the terminator lands at index limit, which is why destination needs one byte more than
    // limit.
    destination[capacity] = '\0';
    *length = capacity;
}

// On success the position after the last put is the length of the whole record, id included. A
// LoginResult is three i4 fields, so it gives 12.
int packed(const Packer &p)
{
    return p.position;
}

// Turns any good position into 0, since decode_verdict takes only 0 as success. Bytes left over
// after the last field are not reported: a UserLeft payload of 12 bytes is read up to offset 8 and
// still gives 0.
int unpacked(const Unpacker &u)
{
    return u.position < 0 ? u.position : 0;
}

} // namespace

// ---- Client to server ---------------------------------------------------------------

int protocol_pack_version_check(unsigned char *buffer, int size, const VersionCheckMessage *m)
{
    // The puts below read through m, so it is checked here; the buffer and its size are checked in
    // packer_start.
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_VERSION_CHECK);
    // The order of the puts is the wire layout, and the matching unpack function must read in the
    // same order. Here the id and four i4 fields make a record of 20 bytes.
    put_i4(&p, m->version);
    put_i4(&p, m->stamp);
    put_i4(&p, m->tick_count);
    put_i4(&p, m->constant);
    return packed(p);
}

// Fields are written into out as they are read, so after a failure out may be partly filled.
// Callers must go by the return value.
int protocol_unpack_version_check(const unsigned char *payload, int length,
                                  VersionCheckMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_VERSION_CHECK);
    get_i4(&u, &out->version);
    get_i4(&u, &out->stamp);
    get_i4(&u, &out->tick_count);
    get_i4(&u, &out->constant);
    return unpacked(u);
}

int protocol_pack_login(unsigned char *buffer, int size, const LoginMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_LOGIN);
    // The nickname has a variable length, so the offsets of the fields after it are not fixed;
    // they can be reached only by reading in order.
    put_bytes(&p, m->nickname, m->nickname_length, PROTOCOL_NICKNAME_MAX);
    put_i4(&p, m->longitude);
    put_i4(&p, m->latitude);
    put_i1(&p, m->red);
    put_i1(&p, m->green);
    put_i1(&p, m->blue);
    return packed(p);
}

int protocol_unpack_login(const unsigned char *payload, int length, LoginMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_LOGIN);
    get_bytes(&u, out->nickname, &out->nickname_length, PROTOCOL_NICKNAME_MAX);
    get_i4(&u, &out->longitude);
    get_i4(&u, &out->latitude);
    get_i1(&u, &out->red);
    get_i1(&u, &out->green);
    get_i1(&u, &out->blue);
    return unpacked(u);
}

int protocol_pack_send_text(unsigned char *buffer, int size, const SendTextMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_SEND_TEXT);
    // The cast keeps the bit pattern of the unsigned user id, and get_u4 reverses it on the other
    // side.
    put_i4(&p, (int32_t)m->addressee);
    put_bytes(&p, m->text, m->text_length, PROTOCOL_TEXT_MAX);
    return packed(p);
}

int protocol_unpack_send_text(const unsigned char *payload, int length, SendTextMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_SEND_TEXT);
    get_u4(&u, &out->addressee);
    get_bytes(&u, out->text, &out->text_length, PROTOCOL_TEXT_MAX);
    return unpacked(u);
}

// Carries two variable-length fields, each with its own limit. If the password is refused, the
// text and colour are skipped and the password's code is returned.
int protocol_pack_announce(unsigned char *buffer, int size, const AnnounceMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_ANNOUNCE);
    put_bytes(&p, m->password, m->password_length, PROTOCOL_PASSWORD_MAX);
    put_bytes(&p, m->text, m->text_length, PROTOCOL_TEXT_MAX);
    put_i1(&p, m->red);
    put_i1(&p, m->green);
    put_i1(&p, m->blue);
    return packed(p);
}

int protocol_unpack_announce(const unsigned char *payload, int length, AnnounceMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_ANNOUNCE);
    // Both strings are terminated in place by get_bytes, so each array in AnnounceMessage needs
    // one byte beyond its limit.
    get_bytes(&u, out->password, &out->password_length, PROTOCOL_PASSWORD_MAX);
    get_bytes(&u, out->text, &out->text_length, PROTOCOL_TEXT_MAX);
    get_i1(&u, &out->red);
    get_i1(&u, &out->green);
    get_i1(&u, &out->blue);
    return unpacked(u);
}

// ---- Server to client ---------------------------------------------------------------

int protocol_pack_version_reply(unsigned char *buffer, int size, const VersionReplyMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_VERSION_REPLY);
    put_i4(&p, m->version);
    put_i4(&p, m->stamp);
    put_i4(&p, m->extra);
    return packed(p);
}

// Checks the id itself, so it can also be called directly, without protocol_decode_server_message
// in front of it.
int protocol_unpack_version_reply(const unsigned char *payload, int length,
                                  VersionReplyMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_VERSION_REPLY);
    get_i4(&u, &out->version);
    get_i4(&u, &out->stamp);
    get_i4(&u, &out->extra);
    return unpacked(u);
}

int protocol_pack_login_result(unsigned char *buffer, int size, const LoginResultMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_LOGIN_RESULT);
    put_i4(&p, m->result);
    put_i4(&p, (int32_t)m->user_id);
    return packed(p);
}

int protocol_unpack_login_result(const unsigned char *payload, int length, LoginResultMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_LOGIN_RESULT);
    get_i4(&u, &out->result);
    get_u4(&u, &out->user_id);
    return unpacked(u);
}

// Uses the user id, then the same nickname and position fields as Login, with extra put between
// the position and the colour. A change to the order must be made in protocol_unpack_user_joined
// as well.
int protocol_pack_user_joined(unsigned char *buffer, int size, const UserJoinedMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_USER_JOINED);
    put_i4(&p, (int32_t)m->user_id);
    put_bytes(&p, m->nickname, m->nickname_length, PROTOCOL_NICKNAME_MAX);
    put_i4(&p, m->longitude);
    put_i4(&p, m->latitude);
    put_i4(&p, m->extra);
    put_i1(&p, m->red);
    put_i1(&p, m->green);
    put_i1(&p, m->blue);
    return packed(p);
}

int protocol_unpack_user_joined(const unsigned char *payload, int length, UserJoinedMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_USER_JOINED);
    get_u4(&u, &out->user_id);
    get_bytes(&u, out->nickname, &out->nickname_length, PROTOCOL_NICKNAME_MAX);
    get_i4(&u, &out->longitude);
    get_i4(&u, &out->latitude);
    get_i4(&u, &out->extra);
    get_i1(&u, &out->red);
    get_i1(&u, &out->green);
    get_i1(&u, &out->blue);
    return unpacked(u);
}

int protocol_pack_user_left(unsigned char *buffer, int size, const UserLeftMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_USER_LEFT);
    put_i4(&p, (int32_t)m->user_id);
    return packed(p);
}

int protocol_unpack_user_left(const unsigned char *payload, int length, UserLeftMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_USER_LEFT);
    get_u4(&u, &out->user_id);
    return unpacked(u);
}

// Has the same field layout as SendText, but the user id names the sender instead of the
// addressee. Only the message id tells the two records apart.
int protocol_pack_text_from(unsigned char *buffer, int size, const TextFromMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_TEXT_FROM);
    put_i4(&p, (int32_t)m->sender);
    put_bytes(&p, m->text, m->text_length, PROTOCOL_TEXT_MAX);
    return packed(p);
}

int protocol_unpack_text_from(const unsigned char *payload, int length, TextFromMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_TEXT_FROM);
    get_u4(&u, &out->sender);
    get_bytes(&u, out->text, &out->text_length, PROTOCOL_TEXT_MAX);
    return unpacked(u);
}

// Carries the two user ids and a colour but no text.
int protocol_pack_third_party_message(unsigned char *buffer, int size, const ThirdPartyMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_THIRD_PARTY_MESSAGE);
    put_i4(&p, (int32_t)m->sender);
    put_i4(&p, (int32_t)m->addressee);
    put_i1(&p, m->red);
    put_i1(&p, m->green);
    put_i1(&p, m->blue);
    return packed(p);
}

int protocol_unpack_third_party_message(const unsigned char *payload, int length,
                                        ThirdPartyMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_THIRD_PARTY_MESSAGE);
    get_u4(&u, &out->sender);
    get_u4(&u, &out->addressee);
    get_i1(&u, &out->red);
    get_i1(&u, &out->green);
    get_i1(&u, &out->blue);
    return unpacked(u);
}

// The layout of Announce without the password.
int protocol_pack_system_text(unsigned char *buffer, int size, const SystemTextMessage *m)
{
    if (m == nullptr) return QEL_E_INVAL;
    Packer p = packer_start(buffer, size, PROTOCOL_ID_SYSTEM_TEXT);
    put_bytes(&p, m->text, m->text_length, PROTOCOL_TEXT_MAX);
    put_i1(&p, m->red);
    put_i1(&p, m->green);
    put_i1(&p, m->blue);
    return packed(p);
}

int protocol_unpack_system_text(const unsigned char *payload, int length, SystemTextMessage *out)
{
    if (out == nullptr) return QEL_E_INVAL;
    Unpacker u = unpacker_start(payload, length, PROTOCOL_ID_SYSTEM_TEXT);
    get_bytes(&u, out->text, &out->text_length, PROTOCOL_TEXT_MAX);
    get_i1(&u, &out->red);
    get_i1(&u, &out->green);
    get_i1(&u, &out->blue);
    return unpacked(u);
}

// ---- Decoding -----------------------------------------------------------------------

namespace
{

// Maps an unpack status to the receiver's verdict.
int decode_verdict(int status, int32_t *out_status)
{
    *out_status = status;
    // A record that ends too early is ignored rather than treated as an error, the same verdict
    // the decoders give a record too short for an id. Every other failure, such as QEL_E_INVAL, is
    // an error.
    if (status == 0) return PROTOCOL_DECODE_OK;
    if (status == QEL_E_SHORT) return PROTOCOL_DECODE_IGNORE;
    return PROTOCOL_DECODE_ERROR;
}

// Reads the id of a record; returns 0 and the id, or 1 for a record too short to have one.
int record_id(const unsigned char *payload, int length, int32_t *id)
{
    // A negative length is caught here too. A length of exactly 4 passes: it holds an id with no
    // fields, and the unpacker then decides.
    if (payload == nullptr || length < 4) return 1;
    qel_binary_pop_i4(payload, length, 0, id);
    return 0;
}

} // namespace

// Clears out, reads the id, lets the matching unpacker fill its member, and turns the status into
// a verdict. out must not be null, because it is cleared before anything else.
int protocol_decode_server_message(const unsigned char *payload, int length, ServerMessage *out)
{
    memset(out, 0, sizeof *out);
    int32_t id = 0;
    // out->status is still 0 on this path, so a caller must look at the verdict and not at the
    // status to know whether a message was read.
    if (record_id(payload, length, &id) != 0) return PROTOCOL_DECODE_IGNORE;
    int status;
    switch (id) {
    case PROTOCOL_ID_VERSION_REPLY:
        // The unpacker is given the whole payload, not the part after the id, because
        // unpacker_start reads the id again.
        status = protocol_unpack_version_reply(payload, length, &out->version_reply);
        break;
    case PROTOCOL_ID_LOGIN_RESULT:
        status = protocol_unpack_login_result(payload, length, &out->login_result);
        break;
    case PROTOCOL_ID_USER_JOINED:
        status = protocol_unpack_user_joined(payload, length, &out->user_joined);
        break;
    case PROTOCOL_ID_USER_LEFT:
        status = protocol_unpack_user_left(payload, length, &out->user_left);
        break;
    case PROTOCOL_ID_TEXT_FROM:
        status = protocol_unpack_text_from(payload, length, &out->text_from);
        break;
    case PROTOCOL_ID_THIRD_PARTY_MESSAGE:
        status = protocol_unpack_third_party_message(payload, length, &out->third_party);
        break;
    case PROTOCOL_ID_SYSTEM_TEXT:
        status = protocol_unpack_system_text(payload, length, &out->system_text);
        break;
    // Ids that only a client sends, such as Login, end here as well as unknown ones.
    default: out->status = QEL_E_UNSUPPORTED; return PROTOCOL_DECODE_ERROR;
    }
    int verdict = decode_verdict(status, &out->status);
    // The id is set only for a complete message. After a failed unpack it stays 0, although some
    // fields of the member may already be filled.
    if (verdict == PROTOCOL_DECODE_OK) out->id = id;
    return verdict;
}

// The counterpart for records a server receives, with the same rules for out, its id and its
// status.
int protocol_decode_client_message(const unsigned char *payload, int length, ClientMessage *out)
{
    memset(out, 0, sizeof *out);
    int32_t id = 0;
    if (record_id(payload, length, &id) != 0) return PROTOCOL_DECODE_IGNORE;
    int status;
    switch (id) {
    case PROTOCOL_ID_VERSION_CHECK:
        status = protocol_unpack_version_check(payload, length, &out->version_check);
        break;
    case PROTOCOL_ID_LOGIN: status = protocol_unpack_login(payload, length, &out->login); break;
    case PROTOCOL_ID_SEND_TEXT:
        status = protocol_unpack_send_text(payload, length, &out->send_text);
        break;
    case PROTOCOL_ID_ANNOUNCE:
        status = protocol_unpack_announce(payload, length, &out->announce);
        break;
    // Messages meant for a client, such as UserJoined, are refused here when a client sends them.
    default: out->status = QEL_E_UNSUPPORTED; return PROTOCOL_DECODE_ERROR;
    }
    int verdict = decode_verdict(status, &out->status);
    if (verdict == PROTOCOL_DECODE_OK) out->id = id;
    return verdict;
}

// Returns string literals, so the result is never null and must not be freed. Both directions
// share this switch, so two messages given the same id would fail to compile as duplicate cases.
const char *protocol_message_name(int32_t id)
{
    switch (id) {
    case PROTOCOL_ID_VERSION_CHECK: return "VersionCheck";
    case PROTOCOL_ID_VERSION_REPLY: return "VersionReply";
    case PROTOCOL_ID_LOGIN: return "Login";
    case PROTOCOL_ID_LOGIN_RESULT: return "LoginResult";
    case PROTOCOL_ID_USER_JOINED: return "UserJoined";
    case PROTOCOL_ID_USER_LEFT: return "UserLeft";
    case PROTOCOL_ID_SEND_TEXT: return "SendText";
    case PROTOCOL_ID_TEXT_FROM: return "TextFrom";
    case PROTOCOL_ID_THIRD_PARTY_MESSAGE: return "ThirdPartyMessage";
    case PROTOCOL_ID_ANNOUNCE: return "Announce";
    case PROTOCOL_ID_SYSTEM_TEXT: return "SystemText";
    default: return "unknown";
    }
}
