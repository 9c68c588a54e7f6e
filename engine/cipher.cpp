// cipher: the Blowfish and Rijndael record filters. This build carries no block ciphers
// yet: contexts that ask for them are refused at creation, so these are never reached.
#include "cipher.h"

#include "util.h"

int cipher_raw_buffer_extra(uint32_t)
{
    return 8; // a cipher record's header
}

int cipher_streams_available(void)
{
    return 0;
}

int blowfish_decoder(qel_conn *, uint32_t)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

int blowfish_encoder(qel_conn *, uint32_t)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

int rijndael_decoder(qel_conn *, uint32_t)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

int rijndael_encoder(qel_conn *, uint32_t)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

void cipher_conn_release(qel_conn *conn)
{
    conn->decoder_initialized = 0;
    conn->encoder_initialized = 0;
}
