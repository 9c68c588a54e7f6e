// cipher_blowfish: Blowfish blocks for the record filters, on OpenSSL's key schedule and
// block function. OpenSSL 3 marks the low-level Blowfish calls deprecated; they remain the
// only way to Blowfish without loading the legacy provider, so this file alone asks for
// the 1.1.1 interface.
#define OPENSSL_API_COMPAT 10101

#include "engine/byte_order.h"
#include "engine/cipher.h"

#include "engine/util.h"

#include <cstring>
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

static_assert(sizeof(BF_KEY) <= CONN_CIPHER_STATE_SIZE, "a Blowfish key schedule fits");

namespace
{

int blowfish_init(unsigned char *state, const unsigned char *key, int key_length, int)
{
    BF_set_key(reinterpret_cast<BF_KEY *>(state), key_length, key);
    return 0;
}

int blowfish_run(unsigned char *state, const unsigned char *in, unsigned char *out, int32_t bytes,
                 int encrypt)
{
    const BF_KEY *schedule = reinterpret_cast<const BF_KEY *>(state);
    for (int32_t at = 0; at + BF_BLOCK <= bytes; at += BF_BLOCK) {
        // The peers read each half of a block as a little-endian word, not Blowfish's usual
        // big-endian order, so the halves are loaded and stored here, not by BF_ecb_encrypt.
        BF_LONG halves[2] = {(BF_LONG)byte_order_get_le32(in + at),
                             (BF_LONG)byte_order_get_le32(in + at + 4)};
        if (encrypt)
            BF_encrypt(halves, schedule);
        else
            BF_decrypt(halves, schedule);
        byte_order_put_le32(out + at, halves[0]);
        byte_order_put_le32(out + at + 4, halves[1]);
    }
    return 0;
}

void blowfish_release(unsigned char *state)
{
    OPENSSL_cleanse(state, sizeof(BF_KEY));
}

} // namespace

const cipher_kind cipher_blowfish = {
    "blowfish", "blowfish", 10010,         10011,        BF_BLOCK,
    32752,      32760,      blowfish_init, blowfish_run, blowfish_release,
};
