// load_tls: TLS for the load clients that log in over it: a client context that takes only
// the pinned server certificate, and the non-blocking handshake, read and write of one
// stream. The context is made on the main thread before the workers start and then only
// read; each stream belongs to the worker thread of its client.
#ifndef PARVELA_LOAD_TLS_H
#define PARVELA_LOAD_TLS_H

#include "bench/server_load/load_options.h"

struct ssl_ctx_st;
struct ssl_st;

// What a step that did not finish waits for, and a failure.
#define LOAD_TLS_WANTS_READ  -1
#define LOAD_TLS_WANTS_WRITE -2
#define LOAD_TLS_FAILED      -3

// A context that verifies nothing but the SHA-256 of the server's certificate against pin
// (the test bed's certificate is self-signed). Null on a failure, with the reason in error.
ssl_ctx_st *load_tls_context(const unsigned char pin[LOAD_PIN_SIZE], char *error, int size);
void load_tls_context_free(ssl_ctx_st *context);

// A client stream on the connected socket fd; null when OpenSSL has no memory for it.
ssl_st *load_tls_stream(ssl_ctx_st *context, int fd);
// One more handshake step: 1 when done, or LOAD_TLS_WANTS_* or LOAD_TLS_FAILED.
int load_tls_handshake(ssl_st *stream);
// Plain bytes out of the stream: their count, 0 when the server closed it, or LOAD_TLS_*.
int load_tls_read(ssl_st *stream, unsigned char *into, int room);
// Plain bytes into the stream: how many it took (at least one record's worth), or
// LOAD_TLS_*. A call after LOAD_TLS_WANTS_* must offer the same bytes again, more may follow.
int load_tls_write(ssl_st *stream, const unsigned char *bytes, int length);
// The reason of the last failure on this thread, for the run's error line.
const char *load_tls_reason(void);
// Says goodbye if the socket takes it at once, and frees the stream (not the socket).
void load_tls_close(ssl_st *stream);

#endif
