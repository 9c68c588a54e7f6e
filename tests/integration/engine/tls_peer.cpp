// The TLS test peer and the TLS fixture.
#include "tests/integration/engine/tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fx
{

// Takes ownership of socket_fd. The versions and the certificate are set on the context before
// SSL_new, because the session copies them from it when it is made.
SslPeer::SslPeer(int socket_fd, bool server, const TestCert *cert, int max_version) : fd(socket_fd)
{
    ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (max_version != 0) {
        // Old versions are what some tests offer on purpose.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, 0);
        SSL_CTX_set_max_proto_version(ctx, max_version);
    }
    if (cert != nullptr) {
        SSL_CTX_use_certificate_file(ctx, cert->cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, cert->key.c_str(), SSL_FILETYPE_PEM);
    }
    ssl = SSL_new(ctx);
    in = BIO_new(BIO_s_mem());
    out = BIO_new(BIO_s_mem());
    // Hands both BIOs to the session, which frees them in SSL_free, so the destructor does not
    // free them itself.
    SSL_set_bio(ssl, in, out);
    if (server)
        SSL_set_accept_state(ssl);
    else
        SSL_set_connect_state(ssl);
    int one = 1;
    // Without this the kernel could hold back single bytes and join them into larger segments.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SslPeer::~SslPeer()
{
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
}

void SslPeer::transfer(size_t piece)
{
    char buffer[65536];
    int n;
    // Empties the session's output into outgoing first, so what piece or a short send leaves
    // behind waits there, in order, for the next call.
    while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
        outgoing.append(buffer, (size_t)n);
    if (!outgoing.empty() && !eof) {
        size_t k = outgoing.size() < piece ? outgoing.size() : piece;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        ssize_t sent = send(fd, outgoing.data(), k, MSG_NOSIGNAL);
        if (sent > 0) outgoing.erase(0, (size_t)sent);
    }
    pollfd p{fd, POLLIN, 0};
    // The zero time-out means that a socket with nothing to read returns at once, so recv below
    // does not block the heartbeats.
    if (eof || poll(&p, 1, 0) <= 0) return;
    size_t want = piece < sizeof buffer ? piece : sizeof buffer;
    ssize_t got = recv(fd, buffer, want, 0);
    // An end of stream and an error such as a reset both set eof, after which this function
    // neither sends nor receives.
    if (got > 0)
        BIO_write(in, buffer, (int)got);
    else
        eof = true;
}

int SslPeer::handshake()
{
    int rc = SSL_do_handshake(ssl);
    if (rc == 1) return 1;
    int err = SSL_get_error(ssl, rc);
    // Wanting more bytes is the normal state between two transfers and counts as still running.
    return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

bool SslPeer::write(const std::string &plain)
{
    return SSL_write(ssl, plain.data(), (int)plain.size()) == (int)plain.size();
}

std::string SslPeer::read(bool *closed)
{
    std::string got;
    char buffer[16384];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
        got.append(buffer, (size_t)n);
    // n holds the last result, the one that ended the loop. Only a close_notify gives
    // SSL_ERROR_ZERO_RETURN: an empty input or a dropped socket leaves closed false.
    if (closed != nullptr) *closed = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
    return got;
}

RawListener::RawListener()
{
    // Non-blocking, so that accept_one() can be called again and again inside a pump.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    // On any failure port stays 0, which a test can check before it connects.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
        return;
    port = ntohs(sa.sin_port);
}

RawListener::~RawListener()
{
    if (fd >= 0) close(fd);
}

int RawListener::accept_one()
{
    return accept(fd, nullptr, nullptr);
}

TestCert &TlsIo::cert()
{
    // Made on first use and then shared by all tests of the program, so the certificate is
    // generated once.
    static TestCert c;
    return c;
}

TestCert &TlsIo::other()
{
    static TestCert c;
    return c;
}

tcpcontext *TlsIo::tls_server(const TestCert &identity, int32_t recv, int32_t send)
{
    EXPECT_TRUE(identity.ok) << "the openssl command could not make a certificate";
    tcpcontext *c =
        qel_tcpcontext_create(1, "127.0.0.1", 0, 4, recv, send, 60, QEL_TLS, 0, 1, 0, 0);
    EXPECT_NE(c, nullptr) << qel_errno << log_capture::text();
    if (c == nullptr) return nullptr;
    // Listed right after its creation, so the context is on record even if a later step fails.
    contexts.push_back(c);
    qel_tls_settings_t s{};
    s.certificate_file = identity.cert.c_str();
    s.key_file = identity.key.c_str();
    EXPECT_EQ(qel_tcpcontext_set_tls(c, &s), 0) << log_capture::text();
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, server_handler);
    qel_tcpcontext_set_watchers(c, server_accepted, server_closed);
    qel_tcpcontext_set_finalizer(c, finalized);
    // The context was created with port 0, so the real number is read back here. Each new server
    // overwrites the fixture's port, and later connects go to the newest one.
    port = qel_tcpcontext_local_port(c);
    return c;
}

tcpcontext *TlsIo::tls_client(int verify, const TestCert *pin_or_ca, const char *server_name,
                              int32_t recv, int32_t send)
{
    tcpcontext *c =
        qel_tcpcontext_create(0, nullptr, 0, 4, recv, send, 315360000, QEL_TLS, 0, 1, 0, 0);
    EXPECT_NE(c, nullptr) << qel_errno;
    if (c == nullptr) return nullptr;
    contexts.push_back(c);
    qel_tls_settings_t s{};
    s.verify = verify;
    s.server_name = server_name;
    // With QEL_TLS_VERIFY_NONE neither this line nor the next applies, and pin_or_ca is ignored.
    if (verify == QEL_TLS_VERIFY_CA && pin_or_ca != nullptr) s.ca_file = pin_or_ca->cert.c_str();
    if (verify == QEL_TLS_VERIFY_PIN && pin_or_ca != nullptr)
        memcpy(s.pin_sha256, pin_or_ca->sha256, sizeof s.pin_sha256);
    EXPECT_EQ(qel_tcpcontext_set_tls(c, &s), 0) << log_capture::text();
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, client_handler);
    qel_tcpcontext_set_watchers(c, nullptr, client_closed);
    return c;
}

qel_tls_failure_t TlsIo::last_failure(tcpcontext *context)
{
    qel_tls_failure_t f{};
    EXPECT_EQ(qel_tcpcontext_tls_last_failure(context, &f), 0);
    return f;
}

std::string hex_of(const unsigned char *bytes, size_t n)
{
    std::string s;
    // Two digits and the closing zero: the byte 0x0a becomes "0a", so each byte takes exactly two
    // characters.
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        s += two;
    }
    return s;
}

} // namespace fx
