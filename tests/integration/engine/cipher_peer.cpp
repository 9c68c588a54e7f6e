// Encrypted engine connections under test, and the independent peer.
#define OPENSSL_API_COMPAT 10101 // the low-level Blowfish calls, as the engine's own file

#include "tests/integration/engine/cipher_peer.h"

#include <openssl/blowfish.h>

namespace fx
{

namespace
{

// Blowfish on one 8-byte block in the peers' order (each half little-endian).
void blowfish_block(const BF_KEY *key, unsigned char *block, int direction)
{
    // BF_ecb_encrypt reads each 4-byte half with its high byte first, so both halves are reversed
    // on the way in: bytes 01 02 03 04 enter as 04 03 02 01.
    unsigned char swapped[8] = {block[3], block[2], block[1], block[0],
                                block[7], block[6], block[5], block[4]};
    BF_ecb_encrypt(swapped, swapped, key, direction);
    // The same reversal on the way out; without it the result would be in OpenSSL's order, not the
    // peers'.
    for (int i = 0; i < 4; i++) {
        block[i] = swapped[3 - i];
        block[4 + i] = swapped[7 - i];
    }
}

std::string hex_of(const BIGNUM *n)
{
    // BN_bn2hex allocates the text, so it is copied and then released with OpenSSL's own free.
    char *text = BN_bn2hex(n);
    std::string out = text;
    OPENSSL_free(text);
    return out;
}

} // namespace

tcpcontext *CipherIo::cipher_server(uint32_t flags, int32_t key_length, int32_t recv, int32_t send,
                                    uint32_t state_buffer_size)
{
    tcpcontext *c = qel_tcpcontext_create(1, "127.0.0.1", 0, 4, recv, send, 60, flags, key_length,
                                          1, 0, state_buffer_size);
    EXPECT_NE(c, nullptr) << qel_errno << log_capture::text();
    // EXPECT_NE records the failure but does not return, so the null context has to be stopped
    // here.
    if (c == nullptr) return nullptr;
    contexts.push_back(c);
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, server_handler);
    qel_tcpcontext_set_watchers(c, server_accepted, server_closed);
    qel_tcpcontext_set_finalizer(c, finalized);
    // The context was created with port 0, so the port really bound is read back for clients to
    // use.
    port = qel_tcpcontext_local_port(c);
    return c;
}

tcpcontext *CipherIo::cipher_client(uint32_t flags, int32_t key_length, int32_t recv, int32_t send)
{
    tcpcontext *c =
        qel_tcpcontext_create(0, nullptr, 0, 4, recv, send, 315360000, flags, key_length, 1, 0, 0);
    EXPECT_NE(c, nullptr) << qel_errno << log_capture::text();
    if (c == nullptr) return nullptr;
    contexts.push_back(c);
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, client_handler);
    qel_tcpcontext_set_watchers(c, nullptr, client_closed);
    return c;
}

bool CipherIo::read_bytes(RawPeer &peer, std::string &inbox, size_t n, bool *eof)
{
    bool ended = false;
    // Bytes past n stay in the inbox for the next call. An end of stream also stops the pumping,
    // so the size is checked again after it.
    bool ok = pump([&] {
        if (inbox.size() >= n || ended) return true;
        bool now_eof = false;
        inbox += peer.receive(0, &now_eof);
        ended = now_eof;
        return inbox.size() >= n;
    });
    if (eof != nullptr) *eof = ended;
    return ok && inbox.size() >= n;
}

bool CipherIo::read_eof(RawPeer &peer)
{
    // Bytes that arrive before the end are thrown away.
    return pump([&] {
        bool eof = false;
        peer.receive(0, &eof);
        return eof;
    });
}

bool CipherIo::read_params(RawPeer &peer, Params *params)
{
    // Layout: status, then generator, modulus and value, each behind a 4-byte length. Sixteen
    // bytes is the message with all three empty, so the first read never waits for too much. Each
    // later read reaches just past the next length: with lg = 1, 13 bytes bring in lp at offset 9.
    std::string in;
    if (!read_bytes(peer, in, 16)) return false;
    int32_t lg = get_be32(in, 4);
    if (!read_bytes(peer, in, 12 + (size_t)lg)) return false;
    int32_t lp = get_be32(in, 8 + (size_t)lg);
    if (!read_bytes(peer, in, 16 + (size_t)(lg + lp))) return false;
    int32_t ly = get_be32(in, 12 + (size_t)(lg + lp));
    if (!read_bytes(peer, in, 16 + (size_t)(lg + lp + ly))) return false;
    params->status = get_be32(in, 0);
    params->generator = in.substr(8, (size_t)lg);
    params->modulus = in.substr(12 + (size_t)lg, (size_t)lp);
    params->value = in.substr(16 + (size_t)(lg + lp), (size_t)ly);
    // Bytes beyond the value make the exchange fail.
    return in.size() == 16 + (size_t)(lg + lp + ly);
}

bool CipherIo::peer_negotiate(RawPeer &peer, int32_t key_length, std::string *key)
{
    if (!peer.send_bytes(be32(0) + be32(key_length))) return false;
    Params params;
    if (!read_params(peer, &params) || params.status != 0) return false;
    // BN_hex2bn allocates a number only when the pointer it gets is null. The numbers travel as
    // hex text.
    BIGNUM *g = nullptr, *p = nullptr, *y = nullptr;
    BN_hex2bn(&g, params.generator.c_str());
    BN_hex2bn(&p, params.modulus.c_str());
    BN_hex2bn(&y, params.value.c_str());
    BIGNUM *x = BN_new(), *ours = BN_new(), *z = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    BN_rand(x, 160, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    // Our public value is g^x mod p; the shared secret z is y^x mod p.
    BN_mod_exp(ours, g, x, p, ctx);
    BN_mod_exp(z, y, x, p, ctx);
    std::string value = hex_of(ours);
    // BN_num_bytes leaves out leading zero bytes, so the key starts at the secret's first non-zero
    // byte.
    std::string magnitude((size_t)BN_num_bytes(z), '\0');
    BN_bn2bin(z, reinterpret_cast<unsigned char *>(&magnitude[0]));
    *key = magnitude.substr(0, (size_t)key_length);
    for (BIGNUM *b : {g, p, y, x, ours, z})
        BN_free(b);
    BN_CTX_free(ctx);
    return peer.send_bytes(be32((int32_t)value.size()) + value);
}

std::string blowfish_seal(const std::string &key, const std::string &plain)
{
    BF_KEY schedule;
    BF_set_key(&schedule, (int)key.size(), reinterpret_cast<const unsigned char *>(key.data()));
    std::string body = plain;
    // There is always padding, 1 to 8 zero bytes: 5 plain bytes give a body of 8, and 8 give 16.
    body.resize(plain.size() / 8 * 8 + 8, '\0');
    for (size_t at = 0; at < body.size(); at += 8)
        blowfish_block(&schedule, reinterpret_cast<unsigned char *>(&body[at]), BF_ENCRYPT);
    // Both lengths go unencrypted; the second lets the reader cut the padding off.
    return be32((int32_t)body.size()) + be32((int32_t)plain.size()) + body;
}

// The record must hold at least its 8 header bytes. The body's extent comes from the string
// itself, not from the first length.
std::string blowfish_open(const std::string &key, const std::string &record)
{
    BF_KEY schedule;
    BF_set_key(&schedule, (int)key.size(), reinterpret_cast<const unsigned char *>(key.data()));
    std::string body = record.substr(8);
    for (size_t at = 0; at + 8 <= body.size(); at += 8)
        blowfish_block(&schedule, reinterpret_cast<unsigned char *>(&body[at]), BF_DECRYPT);
    return body.substr(0, (size_t)get_be32(record, 4));
}

} // namespace fx
