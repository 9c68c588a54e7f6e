// cipher_rijndael: AES-128 blocks in ECB for the record filters, through OpenSSL's EVP
// interface (which uses the processor's AES instructions where it has them). The EVP context
// lives outside the connection record; its pointer is kept in the cipher area.
#include "engine/cipher.h"

#include "engine/util.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace
{

enum { AES_BLOCK = 16, AES_KEY_BYTES = 16 };

EVP_CIPHER_CTX *context_of(unsigned char *state)
{
    EVP_CIPHER_CTX *context = nullptr;
    memcpy(&context, state, sizeof context);
    return context;
}

int rijndael_init(unsigned char *state, const unsigned char *key, int, int encrypt)
{
    unsigned char formed[AES_KEY_BYTES];
    rijndael_form_key(key, formed);
    int rc = rijndael_block_init(state, formed, encrypt);
    OPENSSL_cleanse(formed, sizeof formed);
    return rc;
}

int rijndael_run(unsigned char *state, const unsigned char *in, unsigned char *out, int32_t bytes,
                 int)
{
    int produced = 0;
    if (EVP_CipherUpdate(context_of(state), out, &produced, in, bytes) != 1 || produced != bytes)
        return QEL_E_CIPHER;
    return 0;
}

void rijndael_release(unsigned char *state)
{
    EVP_CIPHER_CTX_free(context_of(state)); // also wipes the key schedule
    memset(state, 0, sizeof(EVP_CIPHER_CTX *));
}

} // namespace

int rijndael_block_init(unsigned char *state, const unsigned char key[16], int encrypt)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int ok = context != nullptr &&
             EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, key, nullptr,
                               encrypt ? 1 : 0) == 1 &&
             EVP_CIPHER_CTX_set_padding(context, 0) == 1;
    if (!ok) {
        EVP_CIPHER_CTX_free(context);
        return QEL_E_CIPHER;
    }
    memcpy(state, &context, sizeof context);
    return 0;
}

void rijndael_form_key(const unsigned char *key, unsigned char formed[16])
{
    for (int i = 0; i < AES_KEY_BYTES; i++) {
        int high = key[i] >> 4;
        int low = key[i] & 15;
        if (high > 9) high -= 9;
        if (low > 9) low -= 9;
        formed[i] = (unsigned char)(high << 4 | low);
    }
}

const cipher_kind cipher_rijndael = {
    "rijndael", "rijindael", 10012,         10013,        AES_BLOCK,
    8168,       8184,        rijndael_init, rijndael_run, rijndael_release,
};
