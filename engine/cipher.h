// cipher: the filters between a connection's raw and plain buffers: the plain pair
// (cipher_plain.cpp) and the block-cipher pairs (cipher.cpp). Heartbeat thread only.
#ifndef QEL_CIPHER_H
#define QEL_CIPHER_H

#include "conn.h"

// Move min(free destination space, bytes waiting, 8192) bytes unchanged; return 0.
int plain_decoder(qel_conn *conn, uint32_t serial);
int plain_encoder(qel_conn *conn, uint32_t serial);

// Cipher records (Blowfish, Rijndael): the decoder returns the plain length delivered (0
// while waiting), the encoder the record size written (0 while waiting); negative fails.
int blowfish_decoder(qel_conn *conn, uint32_t serial);
int blowfish_encoder(qel_conn *conn, uint32_t serial);
int rijndael_decoder(qel_conn *conn, uint32_t serial);
int rijndael_encoder(qel_conn *conn, uint32_t serial);

// Bytes the raw buffers hold beyond the plain ones for contexts with these flags (room for
// a cipher record's framing); at most CIPHER_RAW_EXTRA_MAX.
#define CIPHER_RAW_EXTRA_MAX 65536
int cipher_raw_buffer_extra(uint32_t flags);

// 1 when this build carries the key exchange and the block ciphers; contexts with cipher
// flags are refused (QEL_E_UNSUPPORTED) otherwise.
int cipher_streams_available(void);

// Called when a connection is freed: drops its cipher states, clears both initialised
// flags.
void cipher_conn_release(qel_conn *conn);

#endif
