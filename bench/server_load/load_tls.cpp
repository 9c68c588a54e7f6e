// load_tls: OpenSSL in non-blocking mode on the worker's own sockets.
#include "bench/server_load/load_tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <string.h>

namespace
{

thread_local char reason[160];

void note_reason(const char *what)
{
    unsigned long code = ERR_get_error();
    char detail[120] = "";
    if (code != 0) ERR_error_string_n(code, detail, sizeof detail);
    snprintf(reason, sizeof reason, "%s%s%s", what, detail[0] ? ": " : "", detail);
    ERR_clear_error();
}

// The whole verification: the leaf certificate's SHA-256 equals the pin, or the handshake
// fails. The chain and the name are not looked at: the pin says which certificate is meant.
int check_pin(X509_STORE_CTX *store, void *pin)
{
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (leaf != nullptr && X509_digest(leaf, EVP_sha256(), digest, &length) == 1 &&
        length == LOAD_PIN_SIZE && memcmp(digest, pin, LOAD_PIN_SIZE) == 0)
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

// The result of an SSL call that returned n <= 0.
int step_status(ssl_st *stream, int n, const char *what)
{
    switch (SSL_get_error(stream, n)) {
    case SSL_ERROR_WANT_READ: return LOAD_TLS_WANTS_READ;
    case SSL_ERROR_WANT_WRITE: return LOAD_TLS_WANTS_WRITE;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: note_reason(what); return LOAD_TLS_FAILED;
    }
}

} // namespace

ssl_ctx_st *load_tls_context(const unsigned char pin[LOAD_PIN_SIZE], char *error, int size)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        note_reason("no TLS context");
        snprintf(error, (size_t)size, "%s", reason);
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, check_pin, const_cast<unsigned char *>(pin));
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

void load_tls_context_free(ssl_ctx_st *context)
{
    SSL_CTX_free(context);
}

ssl_st *load_tls_stream(ssl_ctx_st *context, int fd)
{
    SSL *stream = SSL_new(context);
    if (stream == nullptr || SSL_set_fd(stream, fd) != 1) {
        note_reason("no TLS stream");
        SSL_free(stream);
        return nullptr;
    }
    SSL_set_connect_state(stream);
    return stream;
}

int load_tls_handshake(ssl_st *stream)
{
    int n = SSL_do_handshake(stream);
    if (n == 1) return 1;
    int status = step_status(stream, n, "TLS handshake");
    if (status == 0) {
        snprintf(reason, sizeof reason, "the server closed the TLS handshake");
        return LOAD_TLS_FAILED;
    }
    return status;
}

int load_tls_read(ssl_st *stream, unsigned char *into, int room)
{
    int n = SSL_read(stream, into, room);
    return n > 0 ? n : step_status(stream, n, "TLS read");
}

int load_tls_write(ssl_st *stream, const unsigned char *bytes, int length)
{
    int n = SSL_write(stream, bytes, length);
    if (n > 0) return n;
    int status = step_status(stream, n, "TLS write");
    return status == 0 ? LOAD_TLS_FAILED : status;
}

const char *load_tls_reason(void)
{
    return reason;
}

void load_tls_close(ssl_st *stream)
{
    if (stream == nullptr) return;
    SSL_shutdown(stream);
    ERR_clear_error();
    SSL_free(stream);
}
