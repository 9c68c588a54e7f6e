// TLS engine connections under test: contexts with QEL_TLS and their settings, certificates
// made at run time, and a peer written straight on OpenSSL (memory BIOs over a plain
// socket) that speaks TLS without the engine's code and can move its bytes one at a time.
#ifndef TEST_TLS_PEER_H
#define TEST_TLS_PEER_H

#include "tests/integration/engine/engine_fixture.h"
#include "tests/support/tls_test_cert.h"

#include <openssl/ssl.h>

#include <string>

namespace fx
{

// An OpenSSL session on a connected socket. Bytes move only in transfer(), at most piece
// bytes each way per call, so a test decides how the handshake is cut.
struct SslPeer {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *in = nullptr, *out = nullptr;
    int fd = -1;
    bool eof = false;
    std::string outgoing;

    // A server peer needs cert; max_version 0 leaves OpenSSL's highest.
    SslPeer(int socket_fd, bool server, const TestCert *cert = nullptr, int max_version = 0);
    ~SslPeer();
    SslPeer(const SslPeer &) = delete;
    SslPeer &operator=(const SslPeer &) = delete;

    void transfer(size_t piece = 1 << 20);
    // 1 done, 0 still running, -1 failed.
    int handshake();
    // Sends plain bytes through the session (moved by later transfers).
    bool write(const std::string &plain);
    // Plain bytes the session has opened so far ("" when none); sets closed on close_notify.
    std::string read(bool *closed = nullptr);
};

// A listening socket on 127.0.0.1 for an engine client to reach a test peer.
struct RawListener {
    int fd = -1;
    int port = 0;
    RawListener();
    ~RawListener();
    // The accepted socket, or -1 when none is waiting.
    int accept_one();
};

class TlsIo : public EngineIo
{
  protected:
    static TestCert &cert();  // CN localhost, names localhost and 127.0.0.1
    static TestCert &other(); // another self-signed identity of the same names

    tcpcontext *tls_server(const TestCert &identity, int32_t recv = 4096, int32_t send = 4096);
    // pin_or_ca: the pinned certificate (VERIFY_PIN) or the CA file (VERIFY_CA).
    tcpcontext *tls_client(int verify, const TestCert *pin_or_ca = nullptr,
                           const char *server_name = nullptr, int32_t recv = 4096,
                           int32_t send = 4096);
    qel_tls_failure_t last_failure(tcpcontext *context);
};

std::string hex_of(const unsigned char *bytes, size_t n);

} // namespace fx

#endif
