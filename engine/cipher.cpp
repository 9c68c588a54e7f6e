// cipher: the Blowfish and Rijndael record filters. Each call handles one record at most;
// the key schedule of a direction is built at its first record and kept.
//
// A deciphered record whose plain bytes do not all fit the plain receive buffer is handed
// over in parts: it is deciphered in place in the raw receive buffer and its bytes go on
// as the parser makes room. Waiting for room for the whole record could wait for ever: the
// parser frees room only when a record of its own completes, and the rest of that record
// may be exactly what the waiting cipher record carries.
#include "engine/cipher.h"
#include "engine/byte_order.h"

#include "engine/keyex.h"
#include "engine/tls.h"
#include "engine/util.h"

#include <cstring>
#include <openssl/crypto.h>

namespace
{

enum { LARGEST_BLOCK = 16 };

int32_t key_length_of(const qel_conn *conn)
{
    int32_t length = conn->secret_key_length;
    if (length < 0) return 0;
    return length > CONN_KEY_MAX ? CONN_KEY_MAX : length;
}

// Builds one direction's cipher state at its first record; 0 or QEL_E_CIPHER.
int init_direction(qel_conn *conn, const cipher_kind &kind, bool decoder)
{
    unsigned char **area = decoder ? &conn->decoder_state : &conn->encoder_state;
    if (*area == nullptr) *area = static_cast<unsigned char *>(qel_malloc(CONN_CIPHER_STATE_SIZE));
    if (*area == nullptr) return QEL_E_CIPHER;
    unsigned char *state = *area;
    const unsigned char *key = decoder ? conn->recv_key : conn->send_key;
    if (kind.init(state, key, key_length_of(conn), decoder ? 0 : 1) < 0) return QEL_E_CIPHER;
    if (decoder) {
        conn->decoder_initialized = 1;
        conn->decoder_pending = 0;
        conn->decoder_padding = 0;
        qel_log_verbose("Note:%d init %s decoder on fd:%d\n", kind.decoder_note, kind.decoder_name,
                        conn->sock);
    } else {
        conn->encoder_initialized = 1;
        qel_log_verbose("Note:%d init %s encoder on fd:%d\n", kind.encoder_note, kind.name,
                        conn->sock);
    }
    return 0;
}

// Hands on deciphered bytes waiting at the front of the raw receive buffer.
int deliver_pending(qel_conn *conn)
{
    int32_t n = linbuf_space(&conn->plain_recv);
    if (n > conn->decoder_pending) n = conn->decoder_pending;
    if (n > 0) {
        int32_t waiting = 0;
        const unsigned char *bytes = linbuf_peek(&conn->raw_recv, &waiting);
        linbuf_append(&conn->plain_recv, bytes, n);
        linbuf_consume(&conn->raw_recv, nullptr, n);
        conn->decoder_pending -= n;
    }
    if (conn->decoder_pending == 0 && conn->decoder_padding > 0) {
        linbuf_consume(&conn->raw_recv, nullptr, conn->decoder_padding);
        conn->decoder_padding = 0;
    }
    qel_errno = 0;
    return n;
}

// Deciphers the plain bytes of a whole record straight into the plain receive buffer;
// the padding blocks beyond them are dropped unread.
int decode_whole(qel_conn *conn, const cipher_kind &kind, const unsigned char *body, int32_t n)
{
    if (n == 0) return 0;
    unsigned char *out = linbuf_tail(&conn->plain_recv, n);
    int32_t whole = n / kind.block_size * kind.block_size;
    if (kind.run(conn->decoder_state, body, out, whole, 0) < 0) return QEL_E_CIPHER;
    if (n > whole) {
        unsigned char block[LARGEST_BLOCK];
        if (kind.run(conn->decoder_state, body + whole, block, kind.block_size, 0) < 0)
            return QEL_E_CIPHER;
        memcpy(out + whole, block, (size_t)(n - whole));
        OPENSSL_cleanse(block, sizeof block);
    }
    linbuf_commit(&conn->plain_recv, n);
    return 0;
}

int record_decode(qel_conn *conn, const cipher_kind &kind)
{
    if (conn->decoder_initialized && (conn->decoder_pending > 0 || conn->decoder_padding > 0))
        return deliver_pending(conn);
    int32_t waiting = 0;
    unsigned char *in = linbuf_peek(&conn->raw_recv, &waiting);
    qel_errno = 0;
    if (waiting < CIPHER_RECORD_HEADER) return 0;
    int32_t padded = (int32_t)byte_order_get_be32(in);
    if (padded < 0) return util_fail(QEL_E_NEGATIVE_LENGTH);
    if (padded > kind.max_padded) return util_fail(QEL_E_FULL);
    if (waiting < padded + CIPHER_RECORD_HEADER) return 0;
    if (padded % kind.block_size != 0) return util_fail(QEL_E_UNALIGNED_LENGTH);
    int32_t plain = (int32_t)byte_order_get_be32(in + 4);
    if (plain < 0 || plain > padded) return util_fail(QEL_E_BAD_PLAIN_LENGTH);
    int32_t room = linbuf_space(&conn->plain_recv);
    if (plain > 0 && room <= 0) return 0;
    if (!conn->decoder_initialized && init_direction(conn, kind, true) < 0)
        return util_fail(QEL_E_CIPHER);
    unsigned char *body = in + CIPHER_RECORD_HEADER;
    if (room >= plain) {
        if (decode_whole(conn, kind, body, plain) < 0) return util_fail(QEL_E_CIPHER);
        linbuf_consume(&conn->raw_recv, nullptr, padded + CIPHER_RECORD_HEADER);
        qel_errno = 0;
        return plain;
    }
    int32_t carrying = (plain + kind.block_size - 1) / kind.block_size * kind.block_size;
    if (kind.run(conn->decoder_state, body, body, carrying, 0) < 0) return util_fail(QEL_E_CIPHER);
    linbuf_consume(&conn->raw_recv, nullptr, CIPHER_RECORD_HEADER);
    conn->decoder_pending = plain;
    conn->decoder_padding = padded - plain;
    return deliver_pending(conn);
}

int record_encode(qel_conn *conn, const cipher_kind &kind)
{
    qel_errno = 0;
    int32_t block = kind.block_size;
    if (linbuf_space(&conn->raw_send) < CIPHER_RECORD_HEADER + block) return 0;
    int32_t plain = 0;
    const unsigned char *bytes = linbuf_peek(&conn->plain_send, &plain);
    if (plain > kind.max_plain) plain = kind.max_plain;
    int32_t whole = plain / block * block;
    int32_t padded = whole + block;
    if (linbuf_space(&conn->raw_send) < padded + CIPHER_RECORD_HEADER) return 0;
    if (!conn->encoder_initialized && init_direction(conn, kind, false) < 0)
        return util_fail(QEL_E_CIPHER);
    unsigned char *out = linbuf_tail(&conn->raw_send, padded + CIPHER_RECORD_HEADER);
    byte_order_put_be32(out, padded);
    byte_order_put_be32(out + 4, plain);
    unsigned char *body = out + CIPHER_RECORD_HEADER;
    unsigned char last[LARGEST_BLOCK] = {};
    memcpy(last, bytes + whole, (size_t)(plain - whole));
    if (kind.run(conn->encoder_state, bytes, body, whole, 1) < 0 ||
        kind.run(conn->encoder_state, last, body + whole, block, 1) < 0)
        return util_fail(QEL_E_CIPHER);
    OPENSSL_cleanse(last, sizeof last);
    linbuf_commit(&conn->raw_send, padded + CIPHER_RECORD_HEADER);
    linbuf_consume(&conn->plain_send, nullptr, plain);
    return padded + CIPHER_RECORD_HEADER;
}

// Gives a direction's key schedule back, wiped.
void release_state(unsigned char **state)
{
    if (*state == nullptr) return;
    OPENSSL_cleanse(*state, CONN_CIPHER_STATE_SIZE);
    qel_free(*state);
    *state = nullptr;
}

// The block cipher a filter runs, or null for the plain filters.
const cipher_kind *kind_of(qel_filter_fn filter)
{
    if (filter == blowfish_decoder || filter == blowfish_encoder) return &cipher_blowfish;
    if (filter == rijndael_decoder || filter == rijndael_encoder) return &cipher_rijndael;
    return nullptr;
}

// The cipher of the flags in one direction, as context creation chooses it.
const cipher_kind *kind_for(uint32_t flags, bool decoder)
{
    if (decoder && (flags & QEL_BLOCK_CIPHER_ONLY_SEND)) return nullptr;
    if (!decoder && (flags & QEL_BLOCK_CIPHER_ONLY_RECV)) return nullptr;
    if (flags & QEL_BLOCK_CIPHER_BLOWFISH) return &cipher_blowfish;
    if (flags & QEL_BLOCK_CIPHER_RIJNDAEL) return &cipher_rijndael;
    return nullptr;
}

} // namespace

int blowfish_decoder(qel_conn *conn, uint32_t)
{
    return record_decode(conn, cipher_blowfish);
}

int blowfish_encoder(qel_conn *conn, uint32_t)
{
    return record_encode(conn, cipher_blowfish);
}

int rijndael_decoder(qel_conn *conn, uint32_t)
{
    return record_decode(conn, cipher_rijndael);
}

int rijndael_encoder(qel_conn *conn, uint32_t)
{
    return record_encode(conn, cipher_rijndael);
}

int32_t cipher_raw_recv_size(uint32_t flags, int32_t plain_size)
{
    int32_t size = plain_size + CIPHER_RECORD_HEADER;
    if (flags != 0 && size < KEYEX_PARAMS_MAX) size = KEYEX_PARAMS_MAX;
    const cipher_kind *kind = kind_for(flags, true);
    if (kind != nullptr && size < kind->max_padded + CIPHER_RECORD_HEADER)
        size = kind->max_padded + CIPHER_RECORD_HEADER;
    return size;
}

int32_t cipher_raw_send_size(uint32_t flags, int32_t plain_size)
{
    const cipher_kind *kind = kind_for(flags, false);
    return plain_size + CIPHER_RECORD_HEADER + (kind != nullptr ? kind->block_size : 0);
}

int cipher_streams_available(void)
{
    return 1;
}

void cipher_conn_release(qel_conn *conn)
{
    tls_conn_release(conn);
    const cipher_kind *kind = kind_of(conn->decoder);
    if (conn->decoder_initialized && kind != nullptr) kind->release(conn->decoder_state);
    kind = kind_of(conn->encoder);
    if (conn->encoder_initialized && kind != nullptr) kind->release(conn->encoder_state);
    if (conn->cipher_flags != 0) {
        release_state(&conn->decoder_state);
        release_state(&conn->encoder_state);
    }
    conn->decoder_initialized = 0;
    conn->encoder_initialized = 0;
    conn->decoder_pending = 0;
    conn->decoder_padding = 0;
    if (conn->cipher_flags == 0) return; // a plain connection never wrote them
    OPENSSL_cleanse(conn->keyex_private, sizeof conn->keyex_private);
    OPENSSL_cleanse(conn->recv_key, sizeof conn->recv_key);
    OPENSSL_cleanse(conn->send_key, sizeof conn->send_key);
}
