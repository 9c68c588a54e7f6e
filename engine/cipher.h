// cipher: the filters between a connection's raw and plain buffers: the plain pair
// (cipher_plain.cpp) and the block-cipher record pairs (cipher.cpp, with the block functions
// of cipher_blowfish.cpp and cipher_rijndael.cpp). Heartbeat thread only.
#ifndef QEL_CIPHER_H
#define QEL_CIPHER_H

#include "engine/conn.h"

// Move min(free destination space, bytes waiting, 8192) bytes unchanged; return 0.
int plain_decoder(qel_conn *conn, uint32_t serial);
int plain_encoder(qel_conn *conn, uint32_t serial);

// Cipher records (P, the padded length, and N, the plain length, as 32-bit big-endian,
// then P enciphered bytes). The decoder returns the plain bytes it delivered (0 while it
// waits), the encoder the record size written (0 while it waits); negative fails:
// QEL_E_NEGATIVE_LENGTH, QEL_E_FULL (P above the limit), QEL_E_UNALIGNED_LENGTH,
// QEL_E_BAD_PLAIN_LENGTH, QEL_E_CIPHER (Rijndael set-up or block failure).
int blowfish_decoder(qel_conn *conn, uint32_t serial);
int blowfish_encoder(qel_conn *conn, uint32_t serial);
int rijndael_decoder(qel_conn *conn, uint32_t serial);
int rijndael_encoder(qel_conn *conn, uint32_t serial);

#define CIPHER_RECORD_HEADER 8

// One block cipher as the record filters use it. The state is one of a connection's two
// cipher areas; init builds it from a key of key_length bytes for one direction, run
// enciphers or deciphers whole blocks (in and out may be the same), release forgets it.
struct cipher_kind {
    const char *name;         // in the init Notes
    const char *decoder_name; // the decoder's own spelling in its init Note
    int decoder_note;         // numbers of the init Notes
    int encoder_note;
    int32_t block_size; // B
    int32_t max_plain;  // largest N the encoder puts in one record
    int32_t max_padded; // largest P the decoder accepts
    int (*init)(unsigned char *state, const unsigned char *key, int key_length, int encrypt);
    int (*run)(unsigned char *state, const unsigned char *in, unsigned char *out, int32_t bytes,
               int encrypt);
    void (*release)(unsigned char *state);
};

extern const cipher_kind cipher_blowfish; // B 8, N up to 32752, P up to 32760
extern const cipher_kind cipher_rijndael; // B 16, N up to 8168, P up to 8184

// The 16 Rijndael key bytes from the connection key: every half-byte n above 9 becomes n - 9.
void rijndael_form_key(const unsigned char *key, unsigned char formed[16]);
// An AES-128 ECB state for one direction from 16 key bytes taken as they are (the kind's
// init forms the key first); released by cipher_rijndael.release. 0 or QEL_E_CIPHER.
int rijndael_block_init(unsigned char *state, const unsigned char key[16], int encrypt);

// Sizes of the raw buffers of a context with these flags, for plain buffers of the given
// size. The raw receive buffer holds the largest record the peer's cipher may send and the
// largest server parameters of the key exchange; the raw send buffer holds a record of
// every byte the plain send buffer can hold, padding and header included, so that neither
// direction can stall on a record that never fits. Plain contexts get 8 bytes more.
int32_t cipher_raw_recv_size(uint32_t flags, int32_t plain_size);
int32_t cipher_raw_send_size(uint32_t flags, int32_t plain_size);
// The most any of them adds to a plain size.
#define CIPHER_RAW_EXTRA_MAX 65536

// 1: this build carries the key exchange and the block ciphers.
int cipher_streams_available(void);

// Called whenever a connection record is given back: releases both cipher states, wipes
// the key material and clears both initialised flags.
void cipher_conn_release(qel_conn *conn);

#endif
