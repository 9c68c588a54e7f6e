// tls: a context's TLS settings (certificate, key, trust rule) as one SSL_CTX, the check
// of the peer's certificate, and what callers may ask of a context or a connection.
#include "engine/tls.h"

#include "engine/util.h"

#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace
{

bool context_live(const tcpcontext *context)
{
    if (context == nullptr || tcpctx_pool < 0) return false;
    int n = qel_array_index_of(tcpctx_pool, context);
    return n >= 0 && qel_array_used_object_at(tcpctx_pool, n) == context;
}

// OpenSSL's text for the newest error on this thread's queue ("" when there is none).
void last_error_text(char *text, int size)
{
    unsigned long e = ERR_peek_last_error();
    if (e == 0)
        text[0] = '\0';
    else
        ERR_error_string_n(e, text, (size_t)size);
    ERR_clear_error();
}

// The leaf's fingerprint is taken whatever the rule, so that a refused or unchecked peer
// can still be shown to a user; the rule then decides.
int verify_peer(X509_STORE_CTX *store, void *)
{
    SSL *ssl =
        static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    qel_conn *conn = ssl != nullptr ? static_cast<qel_conn *>(SSL_get_app_data(ssl)) : nullptr;
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (conn == nullptr || leaf == nullptr) return 0;
    unsigned int length = 0;
    conn->tls_has_peer_sha = X509_digest(leaf, EVP_sha256(), conn->tls_peer_sha, &length) == 1 &&
                             length == QEL_TLS_FINGERPRINT_LEN;
    switch (conn->context->tls_verify) {
    case QEL_TLS_VERIFY_PIN:
        if (conn->tls_has_peer_sha &&
            CRYPTO_memcmp(conn->tls_peer_sha, conn->context->tls_pin, QEL_TLS_FINGERPRINT_LEN) == 0)
            return 1;
        qel_strlcpy(conn->tls_refusal, sizeof conn->tls_refusal,
                    "certificate does not match the pinned fingerprint");
        break;
    case QEL_TLS_VERIFY_CA:
        if (X509_verify_cert(store) == 1) return 1;
        qel_strlcpy(conn->tls_refusal, sizeof conn->tls_refusal,
                    X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
        break;
    default: return 1;
    }
    conn->tls_refused = 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// The protocol floor, the suites and the trimmings both ends share; null on failure.
SSL_CTX *new_ssl_ctx(int server)
{
    SSL_CTX *ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (ctx == nullptr) return nullptr;
    bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") == 1;
    // OpenSSL deciphers a record in place in its own read buffer, and the engine wipes only
    // its buffers: cleansing wipes the library's copy once SSL_read has taken it (a password,
    // a text), and released buffers are not left lying between records on an idle
    // connection. The cost is in bench/cipher_throughput.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                 SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_CLEANSE_PLAINTEXT);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    // Nothing resumes a session, so none is kept and no ticket is sent.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (server) SSL_CTX_set_num_tickets(ctx, 0);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// This end's certificate and key; 0 or QEL_E_TLS (logged).
int load_identity(SSL_CTX *ctx, const qel_tls_settings_t *s)
{
    char why[160];
    if (SSL_CTX_use_certificate_chain_file(ctx, s->certificate_file) != 1) {
        last_error_text(why, sizeof why);
        qel_log_error("Fatal:1231 tls: cannot load the certificate %s: %s\n", s->certificate_file,
                      why);
        return QEL_E_TLS;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, s->key_file, SSL_FILETYPE_PEM) != 1) {
        last_error_text(why, sizeof why);
        qel_log_error("Fatal:1232 tls: cannot load the private key %s: %s\n", s->key_file, why);
        return QEL_E_TLS;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        qel_log_error("Fatal:1233 tls: the private key %s does not belong to the certificate %s\n",
                      s->key_file, s->certificate_file);
        return QEL_E_TLS;
    }
    return 0;
}

// The client's trust rule; 0 or QEL_E_TLS (logged).
int load_trust(SSL_CTX *ctx, const qel_tls_settings_t *s)
{
    // Every rule goes through verify_peer, which at least notes the fingerprint.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verify_peer, nullptr);
    if (s->verify != QEL_TLS_VERIFY_CA) return 0;
    int ok = s->ca_file != nullptr ? SSL_CTX_load_verify_locations(ctx, s->ca_file, nullptr)
                                   : SSL_CTX_set_default_verify_paths(ctx);
    if (ok == 1) return 0;
    char why[160];
    last_error_text(why, sizeof why);
    qel_log_error("Fatal:1234 tls: cannot load the CA store %s: %s\n",
                  s->ca_file != nullptr ? s->ca_file : "(system)", why);
    return QEL_E_TLS;
}

bool settings_ok(const tcpcontext *context, const qel_tls_settings_t *s)
{
    if (s->verify < QEL_TLS_VERIFY_NONE || s->verify > QEL_TLS_VERIFY_PIN ||
        s->handshake_timeout < 0)
        return false;
    if (context->listen && (s->certificate_file == nullptr || s->key_file == nullptr)) {
        qel_log_error("Fatal:1236 tls: a server context needs a certificate and a key\n");
        return false;
    }
    return (s->certificate_file == nullptr) == (s->key_file == nullptr);
}

} // namespace

int tls_context_configure(tcpcontext *context, const qel_tls_settings_t *s)
{
    if (!settings_ok(context, s)) return util_fail(QEL_E_INVAL);
    SSL_CTX *ctx = new_ssl_ctx(context->listen);
    if (ctx == nullptr) {
        char why[160];
        last_error_text(why, sizeof why);
        qel_log_error("Fatal:1230 tls: cannot set up the TLS library context: %s\n", why);
        return util_fail(QEL_E_TLS);
    }
    int rc = 0;
    if (s->certificate_file != nullptr) rc = load_identity(ctx, s);
    if (rc == 0 && !context->listen) rc = load_trust(ctx, s);
    if (rc < 0) {
        SSL_CTX_free(ctx);
        return util_fail(rc);
    }
    tls_context_release(context);
    context->tls_ctx = ctx;
    context->tls_verify = s->verify;
    memcpy(context->tls_pin, s->pin_sha256, sizeof context->tls_pin);
    qel_strlcpy(context->tls_server_name, sizeof context->tls_server_name,
                s->server_name != nullptr ? s->server_name : "");
    context->tls_handshake_timeout =
        s->handshake_timeout > 0 ? s->handshake_timeout : TLS_HANDSHAKE_TIMEOUT;
    uint64_t failures = context->tls_failure.failures;
    memset(&context->tls_failure, 0, sizeof context->tls_failure);
    context->tls_failure.failures = failures;
    qel_errno = 0;
    return 0;
}

void tls_context_release(tcpcontext *context)
{
    SSL_CTX_free(static_cast<SSL_CTX *>(context->tls_ctx));
    context->tls_ctx = nullptr;
}

int qel_tcpcontext_set_tls(tcpcontext *context, const qel_tls_settings_t *settings)
{
    if (!context_live(context) || settings == nullptr || !(context->flags & QEL_TLS))
        return util_fail(QEL_E_INVAL);
    return tls_context_configure(context, settings);
}

int qel_tcpcontext_tls_last_failure(tcpcontext *context, qel_tls_failure_t *failure)
{
    if (!context_live(context) || !(context->flags & QEL_TLS) || failure == nullptr)
        return util_fail(QEL_E_INVAL);
    *failure = context->tls_failure;
    qel_errno = 0;
    return 0;
}

int qel_conn_tls_info(qel_conn *conn, uint32_t serial, qel_tls_info_t *info)
{
    if (!qel_conn_is_valid(conn, serial) || !tls_conn(conn) || info == nullptr ||
        conn->tls_session == nullptr)
        return util_fail(QEL_E_INVAL);
    if (conn_negotiating(conn)) return util_fail(QEL_E_NEGOTIATING);
    SSL *ssl = static_cast<SSL *>(conn->tls_session);
    memset(info, 0, sizeof *info);
    qel_strlcpy(info->protocol, sizeof info->protocol, SSL_get_version(ssl));
    qel_strlcpy(info->cipher, sizeof info->cipher, SSL_get_cipher_name(ssl));
    info->has_peer_certificate = conn->tls_has_peer_sha;
    memcpy(info->peer_sha256, conn->tls_peer_sha, sizeof info->peer_sha256);
    info->verified = !conn->server_side && conn->context->tls_verify != QEL_TLS_VERIFY_NONE;
    qel_errno = 0;
    return 0;
}
