// keyex: the three negotiation messages, the two state machines and their arithmetic.
#include "engine/keyex.h"
#include "engine/byte_order.h"

#include "engine/keyex_group.h"
#include "engine/keygen.h"
#include "engine/tcp.h"
#include "engine/util.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/crypto.h>

// Carries both ends of a key exchange over a connection's raw buffers. The client queues a hello;
// the server answers with a status, the group and its public value; the client derives the key
// from these and sends its own public value, from which the server derives the same key.
// keyex_state selects the handler for a step, and keyex_private holds the server's exponent
// between its two steps. Handlers peek at the input and consume a message only once it is
// complete, so a step that is still waiting returns 0 and can be repeated when more bytes arrive.
const char keyex_generator[] = "2";
const char keyex_modulus[] = "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd1"
                             "29024e088a67cc74020bbea63b139b22514a08798e3404dd"
                             "ef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245"
                             "e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
                             "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381"
                             "ffffffffffffffff";

namespace
{

// A length-delimited text of the stream as a terminated string (it may hold anything).
void take_text(char *destination, int capacity, const unsigned char *bytes, int32_t length)
{
    qel_bytes_to_cstring(destination, capacity, bytes, length);
}

// Appends a 4-byte length and the text at *at, moving *at on.
void put_text(unsigned char **at, const char *text, int32_t length)
{
    // The length leaves out the terminator, which is not sent. The caller must already have 4 +
    // length writable bytes at *at.
    byte_order_put_be32(*at, length);
    memcpy(*at + 4, text, (size_t)length);
    *at += 4 + length;
}

// Wire lengths are cast to signed, so ffffffff arrives as -1 and fails the lower bound; zero
// passes. Callers test a length before adding to it, which keeps the sums from overflowing.
bool length_ok(int32_t length, int32_t limit)
{
    return length >= 0 && length <= limit;
}

// 2 <= value <= p - 2: 0, 1 and p - 1 (and anything outside the group) would make a key
// that every listener knows without breaking anything.
bool public_value_ok(const char *value, const char *modulus)
{
    BIGNUM *y = keyex_whole_number(value);
    BIGNUM *p = keyex_whole_number(modulus);
    BIGNUM *limit = p != nullptr ? BN_dup(p) : nullptr;
    bool ok = y != nullptr && limit != nullptr && BN_sub_word(limit, 2) == 1 &&
              !BN_is_negative(y) && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, limit) <= 0;
    BN_free(y);
    BN_free(p);
    BN_free(limit);
    return ok;
}

// Draws this end's private exponent and computes base ^ exponent; 0 or QEL_E_NOMEM.
int own_public_value(qel_conn *conn, const char *generator, const char *modulus, char *output)
{
    char exponent[KEYGEN_BUFFER_LEN];
    keygen_secret_exponent(exponent, sizeof exponent);
    // The exponent has to outlive this call: shared_secret reads it from the connection, on the
    // server only when a later step brings the client's value.
    qel_strlcpy(conn->keyex_private, sizeof conn->keyex_private, exponent);
    OPENSSL_cleanse(exponent, sizeof exponent);
    return modexp_hex(generator, modulus, conn->keyex_private, output, KEYEX_RESULT_MAX);
}

// The shared secret from the peer's value; 0 or QEL_E_NOMEM.
int shared_secret(qel_conn *conn, const char *peer_value, const char *modulus)
{
    char secret[KEYEX_RESULT_MAX];
    int rc = modexp_hex(peer_value, modulus, conn->keyex_private, secret, sizeof secret);
    // A failed computation leaves the connection's keys and the completion counters untouched.
    if (rc == 0) conn_set_secret_key(conn, secret);
    OPENSSL_cleanse(secret, sizeof secret);
    return rc;
}

// Server, keyex state 0: answer the hello with the group and the server's public value.
int server_answer_hello(qel_conn *conn)
{
    int32_t waiting = 0;
    const unsigned char *in = linbuf_peek(&conn->raw_recv, &waiting);
    if (waiting < KEYEX_HELLO_LEN) return 0;
    // Tested before the costly exponentiation; the exact size is known only after it.
    if (linbuf_space(&conn->raw_send) < KEYEX_SERVER_ROOM_MIN)
        return util_fail(QEL_E_KEYEX_NO_SPACE);
    int32_t version = (int32_t)byte_order_get_be32(in);
    int32_t key_length = (int32_t)byte_order_get_be32(in + 4);
    int32_t status = KEYEX_ACCEPTED;
    // The version is compared first, so a hello wrong in both fields is answered with
    // KEYEX_BAD_VERSION.
    if (version != QEL_VERSION_MAJOR) {
        status = KEYEX_BAD_VERSION;
        qel_log_verbose("Note:10333 key exchange: bad encryption version %d\n", version);
    } else if (key_length != conn->secret_key_length) {
        status = KEYEX_BAD_SECRET_LENGTH;
        qel_log_verbose("Note:10334 key exchange: bad secret key length: %d\n", key_length);
    }
    // Mismatches still get full parameters: the client is the one that gives up.
    char value[KEYEX_RESULT_MAX];
    int rc = own_public_value(conn, keyex_generator, keyex_modulus, value);
    if (rc < 0) return util_fail(rc);
    qel_strlcpy(conn->keyex_generator, sizeof conn->keyex_generator, keyex_generator);
    qel_strlcpy(conn->keyex_modulus, sizeof conn->keyex_modulus, keyex_modulus);
    qel_strlcpy(conn->keyex_public, sizeof conn->keyex_public, value);
    int32_t lg = (int32_t)strlen(keyex_generator);
    int32_t lp = (int32_t)strlen(keyex_modulus);
    int32_t ly = (int32_t)strlen(value);
    // With the built-in group this is at most 16 + 1 + 256 + 256 = 529 bytes, since the public
    // value is smaller than the 256-digit modulus.
    int32_t size = KEYEX_PARAMS_HEADER + lg + lp + ly;
    if (linbuf_space(&conn->raw_send) < size) return util_fail(QEL_E_KEYEX_NO_SPACE);
    // No failure return follows, so a step that fails leaves the hello in the buffer and the state
    // idle.
    linbuf_consume(&conn->raw_recv, nullptr, KEYEX_HELLO_LEN);
    unsigned char *out = linbuf_tail(&conn->raw_send, size);
    byte_order_put_be32(out, status);
    out += 4;
    put_text(&out, keyex_generator, lg);
    put_text(&out, keyex_modulus, lp);
    put_text(&out, value, ly);
    linbuf_commit(&conn->raw_send, size);
    conn->keyex_state = KEYEX_STATE_BUSY;
    qel_errno = 0;
    return 0;
}

// Server, keyex state 1: the client's public value completes the exchange.
int server_take_public_value(qel_conn *conn)
{
    int32_t waiting = 0;
    const unsigned char *in = linbuf_peek(&conn->raw_recv, &waiting);
    if (waiting < 4) return 0;
    int32_t lx = (int32_t)byte_order_get_be32(in);
    if (!length_ok(lx, KEYEX_NUMBER_LIMIT)) {
        qel_log_verbose("Note:10330 key exchange: bad client public key length: %d\n", lx);
        return util_fail(QEL_E_KEYEX_REFUSED);
    }
    if (waiting < lx + 4) return 0;
    char peer[KEYEX_RESULT_MAX];
    take_text(peer, sizeof peer, in + 4, lx);
    qel_strlcpy(conn->keyex_peer_public, sizeof conn->keyex_peer_public, peer);
    if (!public_value_ok(peer, conn->keyex_modulus)) {
        qel_log_verbose("Note:10335 key exchange: client public value out of range\n");
        return util_fail(QEL_E_KEYEX_REFUSED);
    }
    int rc = shared_secret(conn, peer, conn->keyex_modulus);
    if (rc < 0) return util_fail(rc);
    linbuf_consume(&conn->raw_recv, nullptr, lx + 4);
    conn->keyex_state = KEYEX_STATE_DONE;
    qel_log_verbose("Note:10331 key exchange: encryption negotiation is done on fd %d\n",
                    conn->sock);
    if (conn->acceptwatcher != nullptr) {
        rc = conn->acceptwatcher(conn, conn->serial);
        if (rc < 0) return util_fail(rc);
    }
    qel_errno = 0;
    return 0;
}

// The lengths of the server parameters as far as they have arrived. Returns the whole
// message's size once it is all there, 0 while waiting, or QEL_E_FULL for a bad length.
int32_t params_size(const unsigned char *in, int32_t waiting, int32_t *lg, int32_t *lp, int32_t *ly)
{
    *lg = (int32_t)byte_order_get_be32(in + 4);
    if (!length_ok(*lg, KEYEX_GENERATOR_LIMIT)) return QEL_E_FULL;
    // The header size counts all four fixed fields, which is more than reading the next length
    // needs. It delays nothing, because a complete message is at least this long, and it keeps
    // that read inside the received bytes.
    if (waiting < *lg + KEYEX_PARAMS_HEADER) return 0;
    *lp = (int32_t)byte_order_get_be32(in + 8 + *lg);
    if (!length_ok(*lp, KEYEX_NUMBER_LIMIT)) return QEL_E_FULL;
    if (waiting < *lg + *lp + KEYEX_PARAMS_HEADER) return 0;
    *ly = (int32_t)byte_order_get_be32(in + 12 + *lg + *lp);
    if (!length_ok(*ly, KEYEX_NUMBER_LIMIT)) return QEL_E_FULL;
    int32_t size = *lg + *lp + *ly + KEYEX_PARAMS_HEADER;
    // A complete message has at least 16 bytes, so 0 can only mean waiting.
    return waiting < size ? 0 : size;
}

// Client, keyex state 1: the server parameters give the key and the client's answer.
int client_take_params(qel_conn *conn)
{
    int32_t waiting = 0;
    const unsigned char *in = linbuf_peek(&conn->raw_recv, &waiting);
    if (waiting < KEYEX_PARAMS_HEADER) return 0;
    if ((int32_t)byte_order_get_be32(in) != KEYEX_ACCEPTED) return util_fail(QEL_E_KEYEX_REFUSED);
    int32_t lg = 0, lp = 0, ly = 0;
    int32_t size = params_size(in, waiting, &lg, &lp, &ly);
    if (size < 0) return util_fail(size);
    if (size == 0) return 0;
    char generator[KEYEX_RESULT_MAX];
    char modulus[KEYEX_RESULT_MAX];
    char server_value[KEYEX_RESULT_MAX];
    take_text(generator, sizeof generator, in + 8, lg);
    take_text(modulus, sizeof modulus, in + 12 + lg, lp);
    take_text(server_value, sizeof server_value, in + 16 + lg + lp, ly);
    qel_strlcpy(conn->keyex_generator, sizeof conn->keyex_generator, generator);
    qel_strlcpy(conn->keyex_modulus, sizeof conn->keyex_modulus, modulus);
    qel_strlcpy(conn->keyex_peer_public, sizeof conn->keyex_peer_public, server_value);
    if (!keyex_group_acceptable(generator, modulus)) {
        qel_log_verbose("Note:10336 key exchange: server offers an unknown group (generator of "
                        "%d digits, modulus of %d)\n",
                        lg, lp);
        return util_fail(QEL_E_KEYEX_REFUSED);
    }
    if (!public_value_ok(server_value, modulus)) {
        qel_log_verbose("Note:10337 key exchange: server public value out of range\n");
        return util_fail(QEL_E_KEYEX_REFUSED);
    }
    char value[KEYEX_RESULT_MAX];
    int rc = own_public_value(conn, generator, modulus, value);
    if (rc == 0) rc = shared_secret(conn, server_value, modulus);
    if (rc < 0) return util_fail(rc);
    qel_strlcpy(conn->keyex_public, sizeof conn->keyex_public, value);
    int32_t lx = (int32_t)strlen(value);
    if (linbuf_space(&conn->raw_send) < lx + 4) return util_fail(QEL_E_KEYEX_NO_SPACE);
    linbuf_consume(&conn->raw_recv, nullptr, size);
    unsigned char *out = linbuf_tail(&conn->raw_send, lx + 4);
    put_text(&out, value, lx);
    linbuf_commit(&conn->raw_send, lx + 4);
    conn->keyex_state = KEYEX_STATE_DONE;
    qel_log_verbose("Note:10332 key exchange: encryption negotiation is done on fd %d\n",
                    conn->sock);
    qel_errno = 0;
    return 0;
}

// The operands of one modexp_hex call, kept together so that its exits can release them with one
// call. Members may be null after a failed allocation.
struct Numbers {
    BIGNUM *result, *base, *exponent, *modulus;
};

void release_numbers(Numbers &n)
{
    BIGNUM *all[] = {n.result, n.base, n.exponent, n.modulus};
    for (BIGNUM *b : all) {
        if (b == nullptr) continue;
        // BN_free alone does not wipe the digits, and these may be a private exponent or a shared
        // secret.
        BN_clear(b);
        BN_free(b);
    }
}

} // namespace

int keyex_start_client(qel_conn *conn)
{
    unsigned char hello[KEYEX_HELLO_LEN];
    byte_order_put_be32(hello, QEL_VERSION_MAJOR);
    byte_order_put_be32(hello + 4, conn->secret_key_length);
    // The state moves on only after the hello is queued, so a failed call leaves it as it was.
    if (linbuf_append(&conn->raw_send, hello, sizeof hello) < 0) return util_fail(QEL_E_FULL);
    conn->keyex_state = KEYEX_STATE_BUSY;
    qel_errno = 0;
    return 0;
}

// Handles at most one message per call; a call after the exchange is done fails with QEL_E_BUG.
int keyex_server_step(qel_conn *conn)
{
    if (conn->keyex_state == KEYEX_STATE_IDLE) return server_answer_hello(conn);
    if (conn->keyex_state == KEYEX_STATE_BUSY) return server_take_public_value(conn);
    return util_fail(QEL_E_BUG);
}

// Idle is an error here as well, since keyex_start_client must have made the state busy first.
int keyex_client_step(qel_conn *conn)
{
    if (conn->keyex_state == KEYEX_STATE_BUSY) return client_take_params(conn);
    return util_fail(QEL_E_BUG);
}

int modexp_hex(const char *base, const char *modulus, const char *exponent, char *output,
               int capacity)
{
    if (output == nullptr || capacity <= 0) return util_fail(QEL_E_INVAL);
    output[0] = '\0';
    Numbers n = {BN_new(), BN_new(), BN_new(), BN_new()};
    BN_CTX *context = BN_CTX_new();
    if (n.result == nullptr || n.base == nullptr || n.exponent == nullptr || n.modulus == nullptr ||
        context == nullptr) {
        BN_CTX_free(context);
        release_numbers(n);
        return util_fail(QEL_E_NOMEM);
    }
    BN_clear(n.result);
    BN_clear(n.base);
    BN_clear(n.exponent);
    BN_clear(n.modulus);
    // A text that is no number leaves its value at zero, like an empty one.
    BN_hex2bn(&n.base, base);
    BN_hex2bn(&n.modulus, modulus);
    BN_hex2bn(&n.exponent, exponent);
    // Below 2 the arithmetic has no group to work in; a peer that sends such a modulus
    // gets the zero it asked for rather than OpenSSL's undefined corners.
    bool usable = !BN_is_negative(n.modulus) && !BN_is_zero(n.modulus) && !BN_is_one(n.modulus);
    // The exponent is always a secret one: its bits must not show in the timing. OpenSSL's
    // constant-time ladder needs an odd modulus, as every real group has.
    if (BN_is_odd(n.modulus)) BN_set_flags(n.exponent, BN_FLG_CONSTTIME);
    if (!usable || BN_mod_exp(n.result, n.base, n.exponent, n.modulus, context) != 1)
        BN_zero(n.result);
    BN_CTX_free(context);
    char *text = BN_bn2hex(n.result);
    int rc = 0;
    if (text == nullptr) {
        rc = QEL_E_NOMEM;
    } else {
        qel_strlcpy(output, capacity, text);
        OPENSSL_clear_free(text, strlen(text));
    }
    release_numbers(n);
    qel_errno = rc;
    return rc;
}

// "ABC" with n 4 writes AB and C0 and returns 2; "0xF" writes nothing, because the length is taken
// after the prefix is skipped.
int hex_to_bytes(unsigned char *output, int n, const char *text)
{
    if (output == nullptr || text == nullptr) return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    size_t length = strlen(text);
    if (length <= 1) return 0;
    int written = 0;
    for (size_t i = 0; i < length && written < n; i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return 0;
        };
        int high = nibble(text[i]);
        int low = i + 1 < length ? nibble(text[i + 1]) : 0;
        output[written++] = (unsigned char)(high << 4 | low);
    }
    return written;
}

// With a length of 16 the first 32 digits of the secret fill both keys; a secret of "0C" gives 0C
// and 15 zero bytes. Key bytes beyond the length are not touched.
void conn_set_secret_key(qel_conn *conn, const char *secret)
{
    int32_t length = conn->secret_key_length;
    // Plain-direction contexts accept any length; the key slots hold 64 bytes.
    if (length < 0) length = 0;
    // Only the local copy is limited; secret_key_length keeps its value.
    if (length > CONN_KEY_MAX) length = CONN_KEY_MAX;
    // A secret shorter than the key leaves zeros, never a former connection's key bytes.
    memset(conn->send_key, 0, (size_t)length);
    memset(conn->recv_key, 0, (size_t)length);
    hex_to_bytes(conn->send_key, length, secret);
    hex_to_bytes(conn->recv_key, length, secret);
    conn->context->keyex_completed++;
    tcp_keyex_completed++;
}
