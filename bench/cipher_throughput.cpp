// cipher_throughput: the Blowfish and Rijndael record filters (encoder + decoder on
// in-memory connection buffers) beside OpenSSL's own ECB on the same bytes in the same run;
// the same streams between two engine contexts over 127.0.0.1 beside a plain stream; and
// key exchanges per second beside the raw BN_mod_exp calls they are made of; and a TLS
// stream over 127.0.0.1 beside OpenSSL's own AES-GCM sealing and opening of the same records,
// beside a TLS stream of OpenSSL's own sessions on two sockets of this process, and between
// two processes beside AES-GCM sealing alone and beside OpenSSL's own sessions in two processes.
#define OPENSSL_API_COMPAT 10101 // BF_ecb_encrypt, OpenSSL's own Blowfish ECB, as the limit

#include "engine/keyex.h"
#include "engine/keyex_group.h"
#include "tests/support/tls_test_cert.h"
#include "tests/unit/engine/conn_double.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/blowfish.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Cipher {
    const char *name;
    uint32_t flags;
    const cipher_kind *kind;
    qel_filter_fn encoder, decoder;
};

const Cipher ciphers[] = {
    {"blowfish", QEL_BLOCK_CIPHER_BLOWFISH, &cipher_blowfish, blowfish_encoder, blowfish_decoder},
    {"rijndael", QEL_BLOCK_CIPHER_RIJNDAEL, &cipher_rijndael, rijndael_encoder, rijndael_decoder},
};

const long STREAM_BYTES = 256L << 20; // per in-memory measurement

// Encoder and decoder on two connection doubles, records of the largest size; the raw
// record moves by swapping buffers, so only the filters are measured. MB/s of plain bytes.
double filters_mb_per_s(const Cipher &c, long bytes)
{
    ConnDouble sender(c.flags, 16, 0, 65536, 65536), receiver(c.flags, 16, 1, 65536, 65536);
    for (ConnDouble *end : {&sender, &receiver})
        for (int i = 0; i < CONN_KEY_MAX; i++)
            end->conn.send_key[i] = end->conn.recv_key[i] = (unsigned char)(i * 11 + 5);
    int32_t n = c.kind->max_plain;
    std::string plain((size_t)n, '\0');
    for (int32_t i = 0; i < n; i++)
        plain[(size_t)i] = (char)(i * 7);
    sender.feed_plain_send(plain);
    c.encoder(&sender.conn, 1); // warm-up record, checked
    std::swap(sender.conn.raw_send, receiver.conn.raw_recv);
    if (c.decoder(&receiver.conn, 1) != n || receiver.plain_in() != plain) {
        fprintf(stderr, "cipher_throughput: %s records do not come back unchanged\n", c.name);
        return 0;
    }
    long records = bytes / n;
    Clock::time_point start = Clock::now();
    for (long r = 0; r < records; r++) {
        linbuf_consume(&receiver.conn.plain_recv, nullptr, n); // the parser takes them
        linbuf_commit(&sender.conn.plain_send, n); // the application's bytes, already there
        c.encoder(&sender.conn, 1);
        std::swap(sender.conn.raw_send, receiver.conn.raw_recv);
        c.decoder(&receiver.conn, 1);
    }
    double s = seconds_since(start);
    return (double)records * n / s / 1e6;
}

// OpenSSL's own ECB over the same record bodies: encipher then decipher P bytes a record.
double openssl_mb_per_s(const Cipher &c, long bytes)
{
    int32_t n = c.kind->max_plain;
    int32_t padded = n / c.kind->block_size * c.kind->block_size + c.kind->block_size;
    std::vector<unsigned char> body((size_t)padded, 0x5a), key(16, 0x21);
    long records = bytes / n;
    Clock::time_point start;
    if (c.kind == &cipher_blowfish) {
        BF_KEY schedule;
        BF_set_key(&schedule, 16, key.data());
        start = Clock::now();
        for (long r = 0; r < records; r++) {
            for (int32_t at = 0; at < padded; at += 8)
                BF_ecb_encrypt(&body[(size_t)at], &body[(size_t)at], &schedule, BF_ENCRYPT);
            for (int32_t at = 0; at < padded; at += 8)
                BF_ecb_encrypt(&body[(size_t)at], &body[(size_t)at], &schedule, BF_DECRYPT);
        }
    } else {
        EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new(), *dec = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(enc, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(dec, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
        EVP_CIPHER_CTX_set_padding(enc, 0);
        EVP_CIPHER_CTX_set_padding(dec, 0);
        int out = 0;
        start = Clock::now();
        for (long r = 0; r < records; r++) {
            EVP_EncryptUpdate(enc, body.data(), &out, body.data(), padded);
            EVP_DecryptUpdate(dec, body.data(), &out, body.data(), padded);
        }
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
    double s = seconds_since(start);
    return (double)records * n / s / 1e6;
}

long received_bytes;

int count_record(qel_conn *, uint32_t, const unsigned char *, int length)
{
    received_bytes += length;
    return 1;
}

// The TLS settings of the stream's two ends (null: not a TLS stream), and the suite the
// stream negotiated.
const TestCert *stream_identity;
char stream_suite[96];

// Whether the negotiated suite uses AES-256, for the AES-GCM baseline of the same key size.
bool suite_is_aes256()
{
    return strstr(stream_suite, "AES_256") != nullptr || strstr(stream_suite, "AES256") != nullptr;
}

// The server end with the test identity, the client end with the defaults; true when set.
// The baseline of the library's hygiene: OpenSSL's defaults, which leave the last record's
// plaintext in its read buffer and keep the buffers between records.
bool keep_plaintext = false;

bool hygiene(tcpcontext *context, bool set)
{
    if (set && keep_plaintext) {
        SSL_CTX *ctx = static_cast<SSL_CTX *>(context->tls_ctx);
        SSL_CTX_clear_options(ctx, SSL_OP_CLEANSE_PLAINTEXT);
        SSL_CTX_clear_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    }
    return set;
}

bool set_server_tls(tcpcontext *server)
{
    qel_tls_settings_t s{};
    s.certificate_file = stream_identity->cert.c_str();
    s.key_file = stream_identity->key.c_str();
    return hygiene(server, qel_tcpcontext_set_tls(server, &s) == 0);
}

bool set_client_tls(tcpcontext *client)
{
    qel_tls_settings_t c{};
    return hygiene(client, qel_tcpcontext_set_tls(client, &c) == 0);
}

bool set_tls(tcpcontext *server, tcpcontext *client)
{
    return set_server_tls(server) && set_client_tls(client);
}

// A client context streaming records of 16000 bytes (or size) to a server context over
// 127.0.0.1, negotiation excluded; one at a time: each record sent once the one before has
// arrived, so each crosses as a TLS record of its own. MB/s of payload, or 0 when the pair
// could not be set up.
double stream_mb_per_s(uint32_t flags, int32_t key_length, long bytes, int size = 16000,
                       bool one_at_a_time = false)
{
    tcpcontext *server =
        qel_tcpcontext_create(1, "127.0.0.1", 0, 1, 65536, 65536, 3600, flags, key_length, 1, 0, 0);
    tcpcontext *client =
        qel_tcpcontext_create(0, nullptr, 0, 1, 65536, 65536, 3600, flags, key_length, 1, 0, 0);
    double result = 0;
    bool ready = server != nullptr && client != nullptr;
    if (ready && (flags & QEL_TLS)) ready = set_tls(server, client);
    if (ready) {
        qel_tcpcontext_set_conn_parser(server, qel_protocol_parser_bin16, count_record);
        qel_tcpcontext_set_parse_iterations(server, 64);
        conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", qel_tcpcontext_local_port(server));
        for (int i = 0;
             i < 1000000 && h.conn != nullptr && qel_conn_writable(h.conn, h.serial) <= 0; i++)
            qel_heartbeat();
        qel_tls_info_t info{};
        if ((flags & QEL_TLS) && qel_conn_tls_info(h.conn, h.serial, &info) == 0)
            snprintf(stream_suite, sizeof stream_suite, "%s %s", info.protocol, info.cipher);
        std::vector<unsigned char> payload((size_t)size, 0x5a);
        received_bytes = 0;
        Clock::time_point start = Clock::now();
        long sent = 0;
        while (received_bytes < bytes && qel_conn_is_valid(h.conn, h.serial)) {
            while (sent < bytes && qel_conn_writable(h.conn, h.serial) >= size + 2 &&
                   (!one_at_a_time || sent == received_bytes)) {
                qel_protocol_write_bin16(h.conn, h.serial, payload.data(), size);
                sent += size;
            }
            qel_heartbeat();
        }
        result = received_bytes >= bytes ? (double)received_bytes / seconds_since(start) / 1e6 : 0;
    }
    if (client != nullptr) qel_tcpcontext_destroy(client);
    if (server != nullptr) qel_tcpcontext_destroy(server);
    return result;
}

// The receiving end of the two-process stream, in the child: a server context that counts
// what arrives, its port written to the pipe first and one byte once all has come.
[[noreturn]] void receive_in_child(int pipe_out, long bytes)
{
    tcpcontext *server =
        qel_tcpcontext_create(1, "127.0.0.1", 0, 1, 65536, 65536, 3600, QEL_TLS, 0, 1, 0, 0);
    int port = server != nullptr && set_server_tls(server) ? qel_tcpcontext_local_port(server) : 0;
    bool told = write(pipe_out, &port, sizeof port) == (ssize_t)sizeof port;
    if (port > 0 && told) {
        qel_tcpcontext_set_conn_parser(server, qel_protocol_parser_bin16, count_record);
        qel_tcpcontext_set_parse_iterations(server, 64);
        received_bytes = 0;
        Clock::time_point start = Clock::now();
        while (received_bytes < bytes && seconds_since(start) < 120)
            qel_heartbeat_wait(1000);
        char done = received_bytes >= bytes ? 'd' : 'e';
        told = write(pipe_out, &done, 1) == 1;
    }
    _exit(told ? 0 : 1);
}

// A TLS stream as a client and a server have it: the two ends in two processes, each on a
// core of its own, so that one end seals while the other opens. Records of 16000 bytes from
// the parent's client context to the child's server context; MB/s of payload from the first
// record sent until the child has all of them, or 0 when the pair could not be set up.
double two_process_stream_mb_per_s(long bytes)
{
    int p[2];
    if (pipe(p) != 0) return 0;
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        receive_in_child(p[1], bytes);
    }
    close(p[1]);
    int port = 0;
    double result = 0;
    if (child > 0 && read(p[0], &port, sizeof port) == (ssize_t)sizeof port && port > 0) {
        tcpcontext *client =
            qel_tcpcontext_create(0, nullptr, 0, 1, 65536, 65536, 3600, QEL_TLS, 0, 1, 0, 0);
        if (client != nullptr && set_client_tls(client)) {
            conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", port);
            Clock::time_point begun = Clock::now();
            while (h.conn != nullptr && qel_conn_writable(h.conn, h.serial) <= 0 &&
                   seconds_since(begun) < 10)
                qel_heartbeat_wait(1000);
            const int size = 16000;
            std::vector<unsigned char> payload((size_t)size, 0x5a);
            Clock::time_point start = Clock::now();
            long sent = 0;
            char done = 0;
            pollfd watch{p[0], POLLIN, 0};
            while (done == 0 && qel_conn_is_valid(h.conn, h.serial) && seconds_since(start) < 120) {
                while (sent < bytes && qel_conn_writable(h.conn, h.serial) >= size + 2) {
                    qel_protocol_write_bin16(h.conn, h.serial, payload.data(), size);
                    sent += size;
                }
                qel_heartbeat();
                if (sent >= bytes && poll(&watch, 1, 0) == 1 && read(p[0], &done, 1) != 1) break;
            }
            double s = seconds_since(start);
            if (done == 'd') result = (double)sent / s / 1e6;
        }
        if (client != nullptr) qel_tcpcontext_destroy(client);
    }
    close(p[0]);
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    return result;
}

// OpenSSL's own AES-GCM on TLS-sized records: each of 16384 bytes sealed with its tag and,
// with open, opened again, as the two ends of the stream do in this one process; without, what
// one end pays for the cipher (as `openssl speed -evp` reports it). MB/s of plain bytes.
double aes_gcm_mb_per_s(const EVP_CIPHER *cipher, long bytes, bool open = true)
{
    const int n = 16384;
    std::vector<unsigned char> body((size_t)n, 0x5a), key(32, 0x21), iv(12, 0x07);
    unsigned char tag[16];
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new(), *dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, cipher, nullptr, key.data(), iv.data());
    EVP_DecryptInit_ex(dec, cipher, nullptr, key.data(), iv.data());
    long records = bytes / n;
    bool ok = true;
    Clock::time_point start = Clock::now();
    for (long r = 0; r < records; r++) {
        int out = 0;
        iv[11] = (unsigned char)r; // a fresh nonce per record, as TLS makes one
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, iv.data());
        EVP_EncryptUpdate(enc, body.data(), &out, body.data(), n);
        EVP_EncryptFinal_ex(enc, body.data() + out, &out);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag);
        if (!open) continue;
        EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, iv.data());
        EVP_DecryptUpdate(dec, body.data(), &out, body.data(), n);
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag);
        ok = ok && EVP_DecryptFinal_ex(dec, body.data() + out, &out) == 1;
    }
    double s = seconds_since(start);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return ok ? (double)records * n / s / 1e6 : 0;
}

// The SO_SNDBUF the engine asks for on its sockets, for OpenSSL's own ends too.
constexpr int ENGINE_SEND_BUFFER = 32768;

bool set_engine_send_buffer(int fd)
{
    int size = ENGINE_SEND_BUFFER;
    return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
}

// A socket listening on a free port of 127.0.0.1, its address in a; -1 on failure.
int loopback_listener(sockaddr_in *a)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    *a = {};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *a;
    bool ok = listener >= 0 && bind(listener, (sockaddr *)a, sizeof *a) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, (sockaddr *)a, &length) == 0;
    if (!ok && listener >= 0) close(listener);
    return ok ? listener : -1;
}

// A connected pair of non-blocking sockets over 127.0.0.1 with the send buffer the engine
// asks for (and Nagle left on, as the stream's contexts leave it); false on failure.
bool loopback_pair(int fds[2])
{
    sockaddr_in a;
    int listener = loopback_listener(&a);
    bool ok = listener >= 0;
    fds[0] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && fds[0] >= 0 && connect(fds[0], (sockaddr *)&a, sizeof a) == 0;
    fds[1] = ok ? accept(listener, nullptr, nullptr) : -1;
    if (listener >= 0) close(listener);
    for (int i = 0; ok && i < 2; i++)
        ok = fds[i] >= 0 && set_engine_send_buffer(fds[i]) &&
             fcntl(fds[i], F_SETFL, O_NONBLOCK) == 0;
    return ok;
}

// The two ends of OpenSSL's own stream, each an SSL straight on its socket.
struct OwnTls {
    SSL_CTX *server_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX *client_ctx = SSL_CTX_new(TLS_client_method());
    SSL *server = nullptr, *client = nullptr;
    int fds[2] = {-1, -1};
    ~OwnTls()
    {
        SSL_free(client);
        SSL_free(server);
        SSL_CTX_free(client_ctx);
        SSL_CTX_free(server_ctx);
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // The server's session with the test identity, reading ahead: a read takes all that
    // waits, not a record's header. True when made.
    bool make_server()
    {
        if (server_ctx == nullptr ||
            SSL_CTX_use_certificate_chain_file(server_ctx, stream_identity->cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(server_ctx, stream_identity->key.c_str(),
                                        SSL_FILETYPE_PEM) != 1)
            return false;
        SSL_CTX_set_num_tickets(server_ctx, 0);
        server = SSL_new(server_ctx);
        if (server != nullptr) SSL_set_read_ahead(server, 1);
        return server != nullptr;
    }
    bool start()
    {
        if (client_ctx == nullptr || !loopback_pair(fds) || !make_server()) return false;
        client = SSL_new(client_ctx);
        if (client == nullptr) return false;
        SSL_set_fd(client, fds[0]);
        SSL_set_fd(server, fds[1]);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        for (int i = 0; i < 100000; i++) {
            int c = SSL_do_handshake(client), s = SSL_do_handshake(server);
            if (c == 1 && s == 1) return true;
        }
        return false;
    }
};

// The limit of any TLS stream between two ends of this process over 127.0.0.1: OpenSSL's
// own sessions on the sockets themselves (no engine), the client writing what a 65536-byte
// send buffer holds at a time, the server reading as much at a time. MB/s of plain bytes.
double openssl_tls_stream_mb_per_s(long bytes)
{
    OwnTls ends;
    if (!ends.start()) return 0;
    std::vector<unsigned char> out(65536, 0x5a), in(65536);
    long received = 0;
    size_t offset = 0;
    Clock::time_point start = Clock::now();
    while (received < bytes) {
        int n = SSL_write(ends.client, out.data() + offset, (int)(out.size() - offset));
        if (n > 0) offset = (offset + (size_t)n) % out.size();
        for (;;) {
            int got = SSL_read(ends.server, in.data(), (int)in.size());
            if (got <= 0) break;
            received += got;
        }
        if (n <= 0 && SSL_get_error(ends.client, n) != SSL_ERROR_WANT_WRITE) return 0;
    }
    return (double)received / seconds_since(start) / 1e6;
}

// The server end of OpenSSL's own two-process stream, in the child: its session on the
// accepted socket, blocking, reading ahead, 65536 bytes at a time; one byte to the pipe once
// all has come.
[[noreturn]] void own_tls_receive_in_child(int listener, int pipe_out, long bytes)
{
    OwnTls ends;
    ends.fds[1] = accept(listener, nullptr, nullptr);
    bool ok = ends.fds[1] >= 0 && ends.make_server() && SSL_set_fd(ends.server, ends.fds[1]) == 1 &&
              SSL_accept(ends.server) == 1;
    std::vector<unsigned char> in(65536);
    long received = 0;
    while (ok && received < bytes) {
        int got = SSL_read(ends.server, in.data(), (int)in.size());
        if (got <= 0) break;
        received += got;
    }
    char done = received >= bytes ? 'd' : 'e';
    _exit(write(pipe_out, &done, 1) == 1 ? 0 : 1);
}

// OpenSSL's own TLS stream between two processes, each end its session on a blocking socket
// of its own (the send buffer as above), 65536 bytes a write: the limit of the engine's
// two-process stream. MB/s of plain bytes from the first write until the child has them all.
double openssl_two_process_mb_per_s(long bytes)
{
    sockaddr_in a;
    int listener = loopback_listener(&a), p[2] = {-1, -1};
    bool ok = listener >= 0 && pipe(p) == 0;
    signal(SIGPIPE, SIG_IGN); // OpenSSL writes to the socket itself: a dead child is an error
    fflush(stdout);
    pid_t child = ok ? fork() : -1;
    if (child == 0) {
        close(p[0]);
        own_tls_receive_in_child(listener, p[1], bytes);
    }
    if (p[1] >= 0) close(p[1]); // a child that dies unheard then ends the wait for its byte
    double result = 0;
    OwnTls ends;
    ends.fds[0] = child > 0 ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ends.fds[0] >= 0 && set_engine_send_buffer(ends.fds[0]) &&
         connect(ends.fds[0], (sockaddr *)&a, sizeof a) == 0 && ends.client_ctx != nullptr &&
         (ends.client = SSL_new(ends.client_ctx)) != nullptr &&
         SSL_set_fd(ends.client, ends.fds[0]) == 1 && SSL_connect(ends.client) == 1;
    if (ok) {
        std::vector<unsigned char> out(65536, 0x5a);
        Clock::time_point start = Clock::now();
        long sent = 0;
        while (ok && sent < bytes) {
            int n = SSL_write(ends.client, out.data(), (int)out.size());
            ok = n > 0;
            sent += n > 0 ? n : 0;
        }
        char done = 0;
        if (ok && read(p[0], &done, 1) == 1 && done == 'd')
            result = (double)sent / seconds_since(start) / 1e6;
    }
    for (int fd : {listener, p[0]})
        if (fd >= 0) close(fd);
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    return result;
}

// Whole exchanges between two connection doubles, both ends in this process.
double exchanges_per_s(double seconds)
{
    long done = 0;
    Clock::time_point start = Clock::now();
    while (seconds_since(start) < seconds) {
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1),
            client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
        keyex_start_client(&client.conn);
        pass(client, server);
        keyex_server_step(&server.conn);
        pass(server, client);
        keyex_client_step(&client.conn);
        pass(client, server);
        if (keyex_server_step(&server.conn) == 0 && server.conn.keyex_state == KEYEX_STATE_DONE)
            done++;
    }
    return (double)done / seconds_since(start);
}

// The limit: the four BN_mod_exp of an exchange (two an end), 160-bit exponents, numbers
// already parsed; with consttime, on OpenSSL's constant-time ladder as the engine runs them.
// Exchanges per second that they alone would allow.
double modexp_exchanges_per_s(double seconds, bool consttime)
{
    BIGNUM *p = nullptr, *g = nullptr;
    BN_hex2bn(&p, keyex_modulus);
    BN_hex2bn(&g, keyex_generator);
    BIGNUM *x = BN_new(), *y = BN_new(), *gx = BN_new(), *gy = BN_new(), *z1 = BN_new(),
           *z2 = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    long done = 0;
    Clock::time_point start = Clock::now();
    while (seconds_since(start) < seconds) {
        BN_rand(x, 160, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        BN_rand(y, 160, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        if (consttime) {
            BN_set_flags(x, BN_FLG_CONSTTIME);
            BN_set_flags(y, BN_FLG_CONSTTIME);
        }
        BN_mod_exp(gy, g, y, p, ctx);  // server: its value
        BN_mod_exp(gx, g, x, p, ctx);  // client: its value
        BN_mod_exp(z1, gy, x, p, ctx); // client: the secret
        BN_mod_exp(z2, gx, y, p, ctx); // server: the secret
        if (BN_cmp(z1, z2) == 0) done++;
    }
    double rate = (double)done / seconds_since(start);
    for (BIGNUM *b : {p, g, x, y, gx, gy, z1, z2})
        BN_free(b);
    BN_CTX_free(ctx);
    return rate;
}

// What the library's hygiene costs (SSL_OP_CLEANSE_PLAINTEXT and SSL_MODE_RELEASE_BUFFERS,
// as the engine sets them) against OpenSSL's defaults: a stream of large records, and small
// records one at a time, the texts and passwords of a session, each a TLS record of its own
// (whose buffers are released and taken again for each one).
struct Hygiene {
    double bare = 0;                  // MB/s, the large records without
    double small = 0, small_bare = 0; // records/s of 100 bytes, with and without
};

const int SMALL_RECORD = 100;

void hygiene_round(Hygiene *h, long round_bytes)
{
    keep_plaintext = true;
    h->bare = std::max(h->bare, stream_mb_per_s(QEL_TLS, 0, round_bytes));
    const long small_bytes = 20000L * SMALL_RECORD;
    h->small_bare =
        std::max(h->small_bare,
                 stream_mb_per_s(QEL_TLS, 0, small_bytes, SMALL_RECORD, true) * 1e6 / SMALL_RECORD);
    keep_plaintext = false;
    h->small = std::max(h->small, stream_mb_per_s(QEL_TLS, 0, small_bytes, SMALL_RECORD, true) *
                                      1e6 / SMALL_RECORD);
}

void print_hygiene(const Hygiene &h, double tls, int rounds)
{
    printf("\nthe TLS stream with OpenSSL's plaintext cleansed and its buffers released (as the "
           "engine\nsets them) beside OpenSSL's defaults, best of %d rounds taken in turns\n",
           rounds);
    printf("%-10s %14s %18s %8s\n", "", "cleansed", "defaults", "ratio");
    printf("%-10s %14.1f %18.1f %8.2f   (MB/s, 16000-byte records)\n", "tls", tls, h.bare,
           h.bare > 0 ? tls / h.bare : 0);
    printf("%-10s %14.0f %18.0f %8.2f   (records/s, %d bytes each, one at a time)\n", "tls",
           h.small, h.small_bare, h.small_bare > 0 ? h.small / h.small_bare : 0, SMALL_RECORD);
}

// The TLS stream beside the plain one (measured first when plain is 0), beside OpenSSL's own
// AES-GCM and beside OpenSSL's own TLS stream. The three are measured in turns, each round a
// quarter of the bytes, and each keeps its best round: on a shared machine a neighbour's
// burst would otherwise land on one of them alone and make the ratio. 0, or 1 when the
// stream could not be set up.
int tls_figures(double plain = 0)
{
    if (plain <= 0) {
        printf("%-10s %14s %18s %8s\n", "cipher", "stream MB/s", "plain stream MB/s", "ratio");
        plain = stream_mb_per_s(0, 0, STREAM_BYTES);
    }
    TestCert identity;
    stream_identity = &identity;
    const int rounds = 5;
    const long round_bytes = STREAM_BYTES / 4;
    double tls = 0, gcm = 0, own = 0, apart = 0, seal = 0, own_apart = 0;
    Hygiene hygiene_cost;
    for (int r = 0; r < rounds && identity.ok; r++) {
        tls = std::max(tls, stream_mb_per_s(QEL_TLS, 0, round_bytes));
        hygiene_round(&hygiene_cost, round_bytes);
        const EVP_CIPHER *cipher = suite_is_aes256() ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
        gcm = std::max(gcm, aes_gcm_mb_per_s(cipher, round_bytes));
        own = std::max(own, openssl_tls_stream_mb_per_s(round_bytes));
        apart = std::max(apart, two_process_stream_mb_per_s(round_bytes));
        seal = std::max(seal, aes_gcm_mb_per_s(cipher, round_bytes, false));
        own_apart = std::max(own_apart, openssl_two_process_mb_per_s(round_bytes));
    }
    bool aes256 = suite_is_aes256();
    printf("%-10s %14.1f %18.1f %8.2f\n", "tls", tls, plain, plain > 0 ? tls / plain : 0);
    print_hygiene(hygiene_cost, tls, rounds);
    printf("\nthe TLS stream (%s) beside OpenSSL's own %s sealing and opening\n16384-byte "
           "records in this process (best of %d rounds taken in turns)\n",
           stream_suite[0] ? stream_suite : "not set up", aes256 ? "AES-256-GCM" : "AES-128-GCM",
           rounds);
    printf("%-10s %14s %18s %8s\n", "", "stream MB/s", "AES-GCM MB/s", "ratio");
    printf("%-10s %14.1f %18.1f %8.2f\n", "tls", tls, gcm, gcm > 0 ? tls / gcm : 0);
    // The line above leaves out what every TLS stream between two sockets pays besides the
    // cipher (the kernel's copies and the record layer); this one has all of it, no engine.
    printf("\nthe TLS stream beside OpenSSL's own TLS stream between two sockets over 127.0.0.1 "
           "in\nthis process (its sessions on the sockets, 65536 bytes a write and a read)\n");
    printf("%-10s %14s %18s %8s\n", "", "stream MB/s", "OpenSSL TLS MB/s", "ratio");
    printf("%-10s %14.1f %18.1f %8.2f\n", "tls", tls, own, own > 0 ? tls / own : 0);
    // As a client and a server run: each end a process on its own core, the sender sealing
    // while the receiver opens, so the stream runs at the pace of the slower end (the sender,
    // whose send() also runs the loopback's receive path). Beside the sealing and opening of
    // the lines above (the same cipher work, on one core) and beside sealing alone (what the
    // sender pays for the cipher, as `openssl speed -evp` reports it).
    printf("\nthe TLS stream between two processes (a client and a server, each on a core)\n");
    printf("%-10s %14s %18s %8s\n", "", "stream MB/s", "AES-GCM MB/s", "ratio");
    printf("%-10s %14.1f %18.1f %8.2f   (sealing and opening, one core)\n", "tls", apart, gcm,
           gcm > 0 ? apart / gcm : 0);
    printf("%-10s %14.1f %18.1f %8.2f   (sealing alone)\n", "tls", apart, seal,
           seal > 0 ? apart / seal : 0);
    // What the kernel's loopback and the record layer leave of sealing alone for any TLS
    // stream between two processes: OpenSSL's own sessions on their sockets.
    printf("%-10s %14s %18s %8s\n", "", "stream MB/s", "OpenSSL TLS MB/s", "ratio");
    printf("%-10s %14.1f %18.1f %8.2f   (OpenSSL's own, two processes: %.2f of sealing alone)\n",
           "tls", apart, own_apart, own_apart > 0 ? apart / own_apart : 0,
           seal > 0 ? own_apart / seal : 0);
    return tls > 0 ? 0 : 1;
}

// Milliseconds that a client's check of a server's group takes (keyex_group.h), the first
// time and from its verdicts, beside one whole exchange in our own group.
void group_check_figures(double exchanges)
{
    struct Group {
        const char *name;
        BIGNUM *p;
    } groups[] = {
        {"1024 bits", nullptr}, // a fresh safe prime, made below
        {"2048 bits", BN_get_rfc3526_prime_2048(nullptr)},
        {"3072 bits", BN_get_rfc3526_prime_3072(nullptr)},
    };
    groups[0].p = BN_new();
    BN_generate_prime_ex(groups[0].p, 1024, 1, nullptr, nullptr, nullptr);
    double exchange_ms = exchanges > 0 ? 1000 / exchanges : 0;
    printf("\na client's check of a server's group (safe prime, generator 2), beside one exchange "
           "in\nthe engine's own group (%.3f ms)\n",
           exchange_ms);
    printf("%-10s %14s %18s %8s\n", "", "first ms", "from verdicts ms", "ratio");
    for (Group &g : groups) {
        char *p = BN_bn2hex(g.p);
        keyex_group_forget();
        Clock::time_point start = Clock::now();
        int ok = keyex_group_acceptable("2", p);
        double first = seconds_since(start) * 1000;
        const int again = 1000;
        start = Clock::now();
        for (int i = 0; i < again; i++)
            ok &= keyex_group_acceptable("2", p);
        double cached = seconds_since(start) * 1000 / again;
        printf("%-10s %14.3f %18.4f %8.1f   (%s; ratio: first check / one exchange)\n", g.name,
               first, cached, exchange_ms > 0 ? first / exchange_ms : 0,
               ok ? "accepted" : "REFUSED");
        OPENSSL_free(p);
        BN_free(g.p);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qel_settings.log_level = -1;
    if (qel_initialize() != 0) return 1;
    // "tls": only the plain and TLS streams and AES-GCM, for a profile of the TLS stream.
    bool tls_only = argc > 1 && strcmp(argv[1], "tls") == 0;
    if (tls_only) return tls_figures();
    printf("cipher_throughput: encoder + decoder on in-memory connection buffers, records of "
           "the largest size\n");
    printf("%-10s %14s %18s %8s\n", "cipher", "filters MB/s", "OpenSSL ECB MB/s", "ratio");
    for (const Cipher &c : ciphers) {
        double ours = filters_mb_per_s(c, STREAM_BYTES);
        double limit = openssl_mb_per_s(c, STREAM_BYTES);
        printf("%-10s %14.1f %18.1f %8.2f\n", c.name, ours, limit, limit > 0 ? ours / limit : 0);
    }
    printf("\nthe same streams between two engine contexts over 127.0.0.1, 16000-byte records\n");
    printf("%-10s %14s %18s %8s\n", "cipher", "stream MB/s", "plain stream MB/s", "ratio");
    double plain = stream_mb_per_s(0, 0, STREAM_BYTES);
    for (const Cipher &c : ciphers) {
        double ours =
            stream_mb_per_s(c.flags, 16, c.kind == &cipher_blowfish ? 64L << 20 : STREAM_BYTES);
        printf("%-10s %14.1f %18.1f %8.2f\n", c.name, ours, plain, plain > 0 ? ours / plain : 0);
    }
    tls_figures(plain);
    double exchanges = exchanges_per_s(1.0);
    double limit = modexp_exchanges_per_s(1.0, false);
    double consttime_limit = modexp_exchanges_per_s(1.0, true);
    printf("\nkey exchanges (both ends in this process, 1024-bit group, 160-bit exponents)\n");
    printf("%-10s %14s %18s %8s\n", "", "exchanges/s", "4 BN_mod_exp/s", "ratio");
    printf("%-10s %14.0f %18.0f %8.2f\n", "keyex", exchanges, limit,
           limit > 0 ? exchanges / limit : 0);
    printf("%-10s %14.0f %18.0f %8.2f   (constant-time BN_mod_exp, as the engine runs them)\n",
           "keyex", exchanges, consttime_limit,
           consttime_limit > 0 ? exchanges / consttime_limit : 0);
    printf("(each end does two BN_mod_exp: %.0f exchanges/s per end against %.0f)\n", 2 * exchanges,
           2 * limit);
    group_check_figures(exchanges);
    return 0;
}
