// Fuzzes what a TLS peer feeds the engine: arbitrary bytes in pieces into a server's
// handshake (before it is done), and, on an established pair, records the client sealed
// followed by arbitrary bytes into the server's decoder (after it). Every result must be a
// status the engine documents, the buffers must stay in order, and the sealed part must
// come out unchanged before the junk ends the stream.
#include "engine/tls.h"
#include "fuzz/fuzz_checks.h"
#include "tests/support/tls_test_cert.h"
#include "tests/unit/engine/conn_double.h"

#include <string>

namespace
{

TestCert *identity;

struct TlsDouble : ConnDouble {
    explicit TlsDouble(int server_side) : ConnDouble(QEL_TLS, 0, server_side, 3000, 3000)
    {
        check(ok);
        context.listen = server_side;
        context.tls_ctx = nullptr;
        qel_tls_settings_t s{};
        if (server_side) {
            s.certificate_file = identity->cert.c_str();
            s.key_file = identity->key.c_str();
        }
        check(tls_context_configure(&context, &s) == 0);
        conn.decoder = tls_decoder;
        conn.encoder = tls_encoder;
        check(tls_conn_start(&conn, server_side ? nullptr : "127.0.0.1") == 0);
    }
    ~TlsDouble()
    {
        tls_conn_release(&conn);
        tls_context_release(&context);
    }
};

bool handshake_status(int rc)
{
    return rc == 0 || rc == QEL_E_TLS_HANDSHAKE || rc == QEL_E_TLS_NOT_OFFERED ||
           rc == QEL_E_TLS_VERIFY;
}

// Arbitrary bytes where a client hello belongs.
void hostile_handshake(const uint8_t *data, size_t size, size_t piece)
{
    TlsDouble server(1);
    for (size_t at = 0; at < size;) {
        size_t n = size - at < piece ? size - at : piece;
        int32_t room = linbuf_space(&server.conn.raw_recv);
        if ((int32_t)n > room) n = (size_t)room;
        check(server.feed_raw(std::string(reinterpret_cast<const char *>(data + at), n)));
        at += n;
        int rc = tls_handshake_step(&server.conn);
        check(handshake_status(rc));
        check_buffer(server.conn.raw_recv);
        check_buffer(server.conn.raw_send);
        server.drop(server.conn.raw_send);
        if (rc < 0 || n == 0) return;
    }
}

bool establish(TlsDouble &server, TlsDouble &client)
{
    for (int round = 0; round < 50; round++) {
        pass(client, server);
        check(tls_handshake_step(&server.conn) == 0);
        pass(server, client);
        if (conn_negotiating(&client.conn)) check(tls_handshake_step(&client.conn) == 0);
        if (!conn_negotiating(&server.conn) && !conn_negotiating(&client.conn)) return true;
    }
    return false;
}

// Sealed plain bytes, then junk, into the established server's decoder in pieces.
void hostile_records(const uint8_t *data, size_t size, size_t piece, size_t sealed)
{
    TlsDouble server(1), client(0);
    check(establish(server, client));
    std::string plain(reinterpret_cast<const char *>(data), sealed), opened;
    check(client.feed_plain_send(plain));
    while (linbuf_used(&client.conn.plain_send) > 0)
        check(tls_encoder(&client.conn, 1) >= 0);
    std::string wire = ConnDouble::bytes_of(client.conn.raw_send);
    wire.append(reinterpret_cast<const char *>(data + sealed), size - sealed);
    for (size_t at = 0; at < wire.size();) {
        size_t n = wire.size() - at < piece ? wire.size() - at : piece;
        int32_t room = linbuf_space(&server.conn.raw_recv);
        if ((int32_t)n > room) n = (size_t)room;
        check(server.feed_raw(wire.substr(at, n)));
        at += n;
        int rc = tls_decoder(&server.conn, 1);
        check(rc >= 0 || rc == QEL_E_TLS_RECORD);
        check_buffer(server.conn.raw_recv);
        check_buffer(server.conn.plain_recv);
        opened += server.plain_in();
        server.drop(server.conn.plain_recv);
        if (rc < 0 || server.conn.tls_peer_closed || (n == 0 && rc == 0)) break;
    }
    check(opened.compare(0, plain.size(), plain) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (identity == nullptr) {
        qel_settings.log_level = -1;
        identity = new TestCert();
        check(identity->ok);
    }
    if (size < 2) return 0;
    size_t piece = data[1] % 251 + 1;
    if (data[0] & 1) {
        size_t sealed = (size - 2) * (data[0] >> 1) / 128;
        if (sealed > 2500) sealed = 2500; // what the client's plain send buffer takes at once
        hostile_records(data + 2, size - 2, piece, sealed);
    } else {
        hostile_handshake(data + 2, size - 2, piece);
    }
    return 0;
}
