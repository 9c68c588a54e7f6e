// TLS connections on 127.0.0.1: engine pairs both ways under every trust rule, records of
// every size, a handshake cut into single bytes against an independent peer, refused
// certificates, what ended a handshake before it began, garbage that ends only its own connection,
// close_notify both ways, and the settings' refusals.
#include "tests/integration/engine/tls_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fx
{
namespace
{

// Fixes the last two arguments of fx::pattern for this file. It hides that function inside the
// unnamed namespace, so the call below needs the fx:: prefix to reach the four-argument one.
std::string pattern(size_t n, int seed)
{
    return fx::pattern(n, seed, 13, 251);
}

class Tls : public TlsIo
{
  protected:
    // Every payload goes out from the client, is echoed by the server and comes back.
    void echo(conn_t h, const std::vector<std::string> &payloads)
    {
        // This echo hides the base's function of the same name, so the four-argument call has to
        // name EngineIo.
        EngineIo::echo(h, payloads, 4000000, 30);
    }

    // The engine server's accepted connection once the handshake is done.
    conn_t established(conn_t client)
    {
        // Waits for both ends, because either may finish its handshake first. The count must be
        // exactly 1, so a test that calls this again has to reset world() before it, or the old
        // entry would spoil the condition.
        EXPECT_TRUE(pump([&] {
            return qel_conn_writable(client.conn, client.serial) > 0 &&
                   world().accepted.size() == 1;
        }));
        // A failed EXPECT does not leave the function, so the list may still be empty here. The
        // caller then gets an empty conn_t instead of an index past the end.
        return world().accepted.empty() ? conn_t{} : world().accepted[0];
    }
};

TEST_F(Tls, PairsCarryRecordsBothWaysUnderEveryTrustRule)
{
    // pin_or_ca is read according to verify: tls_client takes its PEM file as the CA store, or
    // copies its SHA-256 as the pin. The second and third cases differ just in the name that is
    // checked, none given or "localhost".
    struct Case {
        const char *name;
        int verify;
        const TestCert *pin_or_ca;
        const char *server_name;
    } cases[] = {
        {"no check", QEL_TLS_VERIFY_NONE, nullptr, nullptr},
        {"CA store, IP address", QEL_TLS_VERIFY_CA, &cert(), nullptr},
        {"CA store, host name", QEL_TLS_VERIFY_CA, &cert(), "localhost"},
        {"pinned fingerprint", QEL_TLS_VERIFY_PIN, &cert(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes first, since it also wipes server_echo, which the next line sets again.
        // Without it, accepted would keep the earlier case's connection and established() would
        // wait for a count of 1 in vain.
        world() = World();
        world().server_echo = true;
        log_capture::text().clear();
        // The server is made before the client connects, because tls_server stores the port that
        // the kernel gave it and connect() goes there.
        tcpcontext *server = tls_server(cert());
        tcpcontext *client = tls_client(c.verify, c.pin_or_ca, c.server_name);
        conn_t h = connect(client);
        // Nothing has pumped the engine since the connect, so the handshake cannot be over. Until
        // it is, writable answers 0, while a write and a question about the session are both
        // turned away with QEL_E_NEGOTIATING.
        EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 0) << "negotiating";
        EXPECT_EQ(qel_conn_write(h.conn, h.serial, "x", 1), QEL_E_NEGOTIATING);
        qel_tls_info_t info{};
        EXPECT_EQ(qel_conn_tls_info(h.conn, h.serial, &info), QEL_E_NEGOTIATING);
        conn_t s = established(h);
        ASSERT_EQ(world().accepted.size(), 1u) << "the acceptwatcher runs once, when done";
        ASSERT_EQ(qel_conn_tls_info(h.conn, h.serial, &info), 0);
        EXPECT_STREQ(info.protocol, "TLSv1.3");
        EXPECT_EQ(info.has_peer_certificate, 1);
        // The fingerprint is reported even under QEL_TLS_VERIFY_NONE, where verified stays 0:
        // having seen a certificate and having checked it are separate answers.
        EXPECT_EQ(hex_of(info.peer_sha256, 32), hex_of(cert().sha256, 32));
        EXPECT_EQ(info.verified, c.verify != QEL_TLS_VERIFY_NONE);
        ASSERT_EQ(qel_conn_tls_info(s.conn, s.serial, &info), 0);
        EXPECT_STREQ(info.protocol, "TLSv1.3");
        EXPECT_EQ(info.has_peer_certificate, 0) << "clients show no certificate";
        EXPECT_TRUE(log_capture::has("Note:10350 tls: handshake done on fd"));
        // Client to server and back, and a record the server starts on its own.
        echo(h, {"", "a", pattern(100, 1), pattern(4000, 2), "end"});
        ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "from the server", 15), 0);
        // The five echoed payloads are already counted, so the server's own record is the sixth.
        ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == 6; }));
        EXPECT_EQ(world().payloads(CLIENT).back(), "from the server");
        EXPECT_EQ(server->keyex_completed, 1u);
        EXPECT_EQ(client->keyex_completed, 1u);
        // Each case makes its own pair of contexts. They are destroyed here and the list is
        // emptied, as it would otherwise hold dangling pointers when the next case adds to it.
        for (tcpcontext *t : contexts)
            EXPECT_EQ(qel_tcpcontext_destroy(t), 0);
        contexts.clear();
    }
}

TEST_F(Tls, RecordsOfEverySizeUpToTheLargest)
{
    world().server_echo = true;
    // The largest payload is 65535 bytes, 65537 with its 2-byte length, so both contexts get sizes
    // above that in place of the 4096 that the helpers use by default.
    tcpcontext *server = tls_server(cert(), 70000, 140000);
    // 65537 is 65535 + 2, the room that the longest echo takes together with its length.
    qel_tcpcontext_set_min_send_space(server, 65537);
    conn_t h = connect(tls_client(QEL_TLS_VERIFY_PIN, &cert(), nullptr, 70000, 140000));
    std::vector<std::string> payloads;
    // The length is also the seed, so two payloads of different size differ in content as well,
    // and a mixed-up or shifted echo shows.
    for (size_t n = 0; n <= 400; n++)
        payloads.push_back(pattern(n, (int)n));
    // Runs through 401, 910, 1419 and so on up to 65044, which makes 128 sizes.
    for (size_t n = 401; n < 65535; n += 509) // and a prime step through all the rest
        payloads.push_back(pattern(n, (int)n));
    // Around one TLS record (16384 plain bytes, with the 2-byte length), two, and the end.
    for (size_t n :
         {16380, 16381, 16382, 16383, 16384, 16385, 32766, 32767, 32768, 65533, 65534, 65535})
        payloads.push_back(pattern(n, (int)n));
    // With the length in front, 16382 bytes fill one TLS record exactly (16382 + 2 = 16384) and
    // 16383 is the first size to spill into a second. In the same way 32766 fills two records.
    echo(h, payloads);
}

TEST_F(Tls, HandshakeFedAByteAtATimeBothWays)
{
    world().server_echo = true;
    // An independent client against the engine's server, every byte sent and read alone.
    tls_server(cert());
    RawPeer socket;
    ASSERT_TRUE(socket.connect_to(port));
    // The peer takes over the descriptor and closes it in its destructor. RawPeer has to forget it
    // in the next line, so that the socket has one owner.
    SslPeer client(socket.fd, false);
    socket.fd = -1;
    int beats_taken = 0;
    ASSERT_TRUE(pump([&] {
        // Moves at most one byte each way per round. The handshake() call below is what consumes
        // the byte and produces the next flight, so both are needed in each round.
        client.transfer(1);
        beats_taken++;
        return client.handshake() == 1 && world().accepted.size() == 1;
    }));
    // Guards the test itself: if transfer() moved larger pieces, the handshake would still
    // succeed, but in far fewer rounds.
    EXPECT_GT(beats_taken, 500) << "the flights were really cut into bytes";
    ASSERT_TRUE(client.write(bin16("one byte at a time")));
    std::string back;
    ASSERT_TRUE(pump([&] {
        client.transfer(1);
        back += client.read();
        // The text has 18 characters and its length takes 2 bytes, which makes 20. read() returns
        // what has been opened since the last call, so the pieces are gathered in back.
        return back.size() == 20;
    }));
    EXPECT_EQ(back, bin16("one byte at a time"));

    // The engine's client against an independent server, the same way.
    RawListener listener;
    ASSERT_GT(listener.port, 0);
    tcpcontext *engine_client = tls_client(QEL_TLS_VERIFY_PIN, &cert());
    // Connects by hand to the listener's port, because the fixture's port still names the engine
    // server from the first half.
    conn_t h = qel_tcpcontext_connect(engine_client, "127.0.0.1", listener.port);
    ASSERT_NE(h.conn, nullptr);
    int fd = -1;
    // The listening socket does not block, so accept_one() gives -1 until the connection has
    // arrived, and the pump keeps the engine running meanwhile.
    ASSERT_TRUE(pump([&] { return (fd = listener.accept_one()) >= 0; }));
    SslPeer server(fd, true, &cert());
    ASSERT_TRUE(pump([&] {
        server.transfer(1);
        // Both ends must report the end of the handshake: a write on an engine connection that is
        // still negotiating would be refused.
        return server.handshake() == 1 && qel_conn_writable(h.conn, h.serial) > 0;
    }));
    ASSERT_GT(qel_protocol_write_bin16(h.conn, h.serial, "hello", 5), 0);
    std::string got;
    ASSERT_TRUE(pump([&] {
        server.transfer(1);
        got += server.read();
        // Five characters and the 2-byte length.
        return got.size() == 7;
    }));
    EXPECT_EQ(got, bin16("hello"));
}

TEST_F(Tls, TlsOnePointTwoIsTheLeastAccepted)
{
    // version is the highest that the peer offers. A peer limited to TLS 1.1 shares no version
    // with the engine, so its handshake has to fail.
    struct Case {
        int version;
        bool accepted;
        const char *protocol;
    } cases[] = {
        {TLS1_2_VERSION, true, "TLSv1.2"},
        {TLS1_1_VERSION, false, nullptr},
    };
    // One server serves both cases, so a refused handshake must leave it able to go on. Only
    // world() and the log are reset between them.
    tls_server(cert());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        world() = World();
        log_capture::text().clear();
        RawPeer socket;
        ASSERT_TRUE(socket.connect_to(port));
        SslPeer client(socket.fd, false, nullptr, c.version);
        socket.fd = -1;
        int state = 0;
        ASSERT_TRUE(pump([&] {
            client.transfer();
            state = client.handshake();
            // Stops at any outcome: the peer's session failed, the engine closed the socket, or
            // both ends finished. A refusal may show first as an alert or as an end of stream, so
            // either one ends the wait.
            return state < 0 || client.eof || (state == 1 && world().accepted.size() == 1);
        })) << log_capture::text();
        EXPECT_EQ(state == 1, c.accepted);
        if (c.accepted) {
            qel_tls_info_t info{};
            ASSERT_EQ(
                qel_conn_tls_info(world().accepted[0].conn, world().accepted[0].serial, &info), 0);
            EXPECT_STREQ(info.protocol, c.protocol);
        } else {
            // A handshake that fails does not reach the accept watcher, so the application hears
            // nothing of this peer.
            EXPECT_TRUE(world().accepted.empty());
            EXPECT_TRUE(log_capture::has("Note:10351 tls: handshake failed on fd"));
        }
    }
}

TEST_F(Tls, WrongCertificateIsRefusedOnTheClientWithItsLogLine)
{
    // The server shows cert() in each case and only the client's expectation changes. In the last
    // two, cert() is itself the trusted CA file, so the chain passes and the name or address alone
    // is at fault.
    struct Case {
        const char *name;
        int verify;
        const TestCert *pin_or_ca;
        const char *server_name;
        const char *reason;
    } cases[] = {
        {"another pin", QEL_TLS_VERIFY_PIN, &other(), nullptr,
         "certificate does not match the pinned fingerprint"},
        {"unknown CA", QEL_TLS_VERIFY_CA, &other(), nullptr, "self-signed certificate"},
        {"wrong name", QEL_TLS_VERIFY_CA, &cert(), "parvela.example", "hostname mismatch"},
        {"wrong address", QEL_TLS_VERIFY_CA, &cert(), "127.0.0.2", "IP address mismatch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world() = World();
        log_capture::text().clear();
        tcpcontext *server = tls_server(cert());
        tcpcontext *client = tls_client(c.verify, c.pin_or_ca, c.server_name);
        conn_t h = connect(client);
        // The client refuses on its own, so its connection disappears without any close call from
        // the test.
        ASSERT_TRUE(pump([&] { return !valid(h); }));
        EXPECT_TRUE(
            log_capture::has(std::string("Warning:4401 tls: peer certificate refused on fd ")))
            << log_capture::text();
        EXPECT_TRUE(log_capture::has(c.reason)) << log_capture::text();
        // The log names the fingerprint of the certificate that was shown, not the one that was
        // expected. In the first case the pin was that of other().
        EXPECT_TRUE(log_capture::has("(sha256 " + hex_of(cert().sha256, 32) + ")"));
        // The failure is kept on the context, so it can be read after its connection is gone, but
        // it has to be read before the contexts are destroyed below.
        qel_tls_failure_t f = last_failure(client);
        EXPECT_EQ(f.status, QEL_E_TLS_VERIFY);
        // A pin that does not match has its own cause. An unknown issuer, a wrong name and a wrong
        // address share QEL_TLS_CAUSE_CERTIFICATE and differ in the reason text.
        EXPECT_EQ(f.cause,
                  c.verify == QEL_TLS_VERIFY_PIN ? QEL_TLS_CAUSE_PIN : QEL_TLS_CAUSE_CERTIFICATE);
        EXPECT_EQ(f.serial, h.serial);
        EXPECT_EQ(f.has_peer_certificate, 1);
        EXPECT_EQ(hex_of(f.peer_sha256, 32), hex_of(cert().sha256, 32)) << "for a TOFU question";
        EXPECT_TRUE(world().closes.empty()) << "a failed handshake ends without notices";
        // The server learns of the refusal later than the client, so its count is pumped down to 0
        // instead of being checked at once.
        ASSERT_TRUE(pump([&] { return qel_tcpcontext_connection_count(server) == 0; }));
        EXPECT_TRUE(world().accepted.empty());
        for (tcpcontext *t : contexts)
            EXPECT_EQ(qel_tcpcontext_destroy(t), 0);
        contexts.clear();
    }
}

// A port of 127.0.0.1 where nothing listens: one the kernel gave out and took back.
int closed_port()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which asks the kernel for a free port. getsockname
    // then writes the chosen one into the same structure.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    bind(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    getsockname(probe, reinterpret_cast<sockaddr *>(&sa), &length);
    // The socket was bound but never put into listening, and closing it gives the port back, so a
    // connect there is refused.
    close(probe);
    return ntohs(sa.sin_port);
}

// A listener whose accept queue one connection fills: the kernel drops the next one's SYN, so
// its connect gets no answer at all.
struct FullListener {
    // Nobody accepts filler, so it holds its place in the queue for as long as this object lives.
    // The object therefore has to outlast the connect under test.
    int fd = -1, filler = -1;
    int port = 0;
    FullListener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        // On Linux a backlog of 0 still lets one finished connection wait in the queue, and filler
        // below takes that place.
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 0) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0)
            return;
        filler = socket(AF_INET, SOCK_STREAM, 0);
        // The kernel completes this connect without an accept call. The port is set last, so a
        // value of 0 tells the test that some step of the set-up failed.
        if (connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            port = ntohs(sa.sin_port);
    }
    ~FullListener()
    {
        close(filler);
        close(fd);
    }
};

// Whatever ends a handshake before it began is kept as it happened: a port where nothing
// listens (the connect's own error), one whose connect is never answered, a plain server that
// closes at once, one that stays silent (it waits for a record that the hello only seems to
// start), one that greets first. Only the last proves that the peer does not speak TLS.
TEST_F(Tls, WhatEndedAHandshakeBeforeItBeganIsKeptAsItHappened)
{
    enum Peer { NOBODY, FULL, CLOSES, SILENT, GREETS };
    struct Case {
        const char *name;
        Peer peer;
        int status, cause;
        int os_error, or_os_error; // the kernel may report either
        const char *reason;        // null: the system's words for the error
        const char *log;
    } cases[] = {
        {"nothing listens", NOBODY, QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, ECONNREFUSED,
         ECONNREFUSED, nullptr, "Note:10358 tls: connect failed on fd"},
        {"no answer to the connect", FULL, QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, ETIMEDOUT,
         ETIMEDOUT, nullptr, "Note:10353 tls: handshake timed out"},
        // The refused socket is closed with the hello unread: a reset, or an end of stream.
        {"closes at once", CLOSES, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_CLOSED, 0, ECONNRESET,
         nullptr, "Note:10359 tls: peer ended the connection before any answer"},
        {"silent", SILENT, QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_SILENT, 0, 0, QEL_TLS_SILENT_REASON,
         "Note:10353 tls: handshake timed out"},
        {"greets in the clear", GREETS, QEL_E_TLS_NOT_OFFERED, QEL_TLS_CAUSE_NOT_TLS, 0, 0,
         "the peer's bytes are no TLS record", "Note:10352 tls: peer does not offer TLS on fd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world() = World();
        // Must follow the reset of world() above. In the CLOSES case the plain server turns the
        // connection down when it is accepted, before reading the hello.
        world().accept_result = c.peer == CLOSES ? -1 : 0;
        log_capture::text().clear();
        FullListener full;
        if (c.peer == NOBODY) {
            // connect(client) goes to the fixture's port, so the cases without an engine server
            // put their own number there.
            port = closed_port();
        } else if (c.peer == FULL) {
            ASSERT_GT(full.port, 0);
            port = full.port;
        } else {
            // A TLS record opens with the bytes 16 03. Read as a 2-byte length in network order
            // they give 5635, which is below 65536, so the plain server sees a long record
            // beginning and waits for the rest.
            tcpcontext *plain = make_server(4, 65536); // the hello's first bytes fit as a length
            // The greeting case needs the server's side of the connection, so this watcher records
            // it and returns 0 to accept it.
            if (c.peer == GREETS)
                qel_tcpcontext_set_watchers(
                    plain,
                    [](qel_conn *conn, uint32_t serial) {
                        world().accepted.push_back(conn_t{conn, serial});
                        return 0;
                    },
                    server_closed);
        }
        tcpcontext *client = tls_client(QEL_TLS_VERIFY_PIN, &cert());
        conn_t h = connect(client);
        if (c.peer == GREETS) {
            // The greeting can go out only once the server's end exists and can be written to. Its
            // first byte belongs to a 2-byte length of 7, which cannot start a TLS record.
            ASSERT_TRUE(pump([&] {
                return !world().accepted.empty() &&
                       qel_conn_writable(world().accepted[0].conn, world().accepted[0].serial) > 0;
            }));
            conn_t s = world().accepted[0];
            ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "welcome", 7), 0);
        }
        if (c.peer == FULL || c.peer == SILENT) {
            // First shows that the client keeps waiting while time stands still, then moves the
            // clock, so the time-out is tested without a real delay.
            beats(50);
            EXPECT_TRUE(valid(h)) << "waiting for an answer";
            advance(11); // past the handshake's time-out
        }
        ASSERT_TRUE(pump([&] { return !valid(h); }));
        qel_tls_failure_t f = last_failure(client);
        EXPECT_EQ(f.serial, h.serial);
        EXPECT_EQ(f.status, c.status) << log_capture::text();
        EXPECT_EQ(f.cause, c.cause);
        EXPECT_TRUE(f.os_error == c.os_error || f.os_error == c.or_os_error) << f.os_error;
        if (c.reason != nullptr) {
            EXPECT_STREQ(f.reason, c.reason);
        } else if (f.os_error != 0) {
            EXPECT_STREQ(f.reason, strerror(f.os_error));
        }
        EXPECT_EQ(f.has_peer_certificate, 0);
        EXPECT_TRUE(log_capture::has(c.log)) << log_capture::text();
        // A failed connect is still reported through last_failure, but the failures counter covers
        // handshakes and stays at 0 for it.
        EXPECT_EQ(f.failures, c.cause == QEL_TLS_CAUSE_CONNECT ? 0u : 1u) << "no handshake began";
        for (tcpcontext *t : contexts)
            EXPECT_EQ(qel_tcpcontext_destroy(t), 0);
        contexts.clear();
    }
}

TEST_F(Tls, TlsPeerThatFailsOtherwiseIsAHandshakeFailure)
{
    RawListener listener;
    tcpcontext *client = tls_client(QEL_TLS_VERIFY_PIN, &cert());
    // Connects straight to the test's listener. The engine has no server here, and the other end
    // is the OpenSSL peer made below.
    conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", listener.port);
    int fd = -1;
    ASSERT_TRUE(pump([&] { return (fd = listener.accept_one()) >= 0; }));
    SslPeer old_server(fd, true, &cert(), TLS1_1_VERSION);
    ASSERT_TRUE(pump([&] {
        old_server.transfer();
        // The result is ignored because this handshake is meant to fail. The call still matters:
        // it writes the alert into the session's output, and the transfer() of the next round
        // sends it.
        old_server.handshake();
        return !valid(h);
    }));
    // The peer did answer in TLS, so the status is QEL_E_TLS_HANDSHAKE and not
    // QEL_E_TLS_NOT_OFFERED.
    qel_tls_failure_t f = last_failure(client);
    EXPECT_EQ(f.status, QEL_E_TLS_HANDSHAKE) << f.reason;
    // The server's alert, in its own words (not OpenSSL's coded line about it).
    EXPECT_EQ(f.cause, QEL_TLS_CAUSE_ALERT);
    EXPECT_STREQ(f.reason, "protocol version");
    EXPECT_TRUE(log_capture::has("Note:10351 tls: handshake failed on fd"));
}

TEST_F(Tls, GarbageInsteadOfAHandshakeEndsOnlyItsConnection)
{
    // The strings with zero bytes are given an explicit length, since a plain literal would end at
    // the first zero. The third has a well-formed record header, type 16, version 03 01 and length
    // 5, with nonsense inside. The last starts with the right type byte, but its version would be
    // 16 16.
    const std::string cases[] = {
        "GET / HTTP/1.0\r\n\r\n",
        bin16(std::string("\x00\x01\x00\x05", 4) + "hello"), // the protocol's own first record
        std::string("\x16\x03\x01\x00\x05", 5) + std::string(5, '\xff'), // a broken hello
        std::string(3000, '\x16'),
    };
    world().server_echo = true;
    tcpcontext *server = tls_server(cert());
    conn_t good = connect(tls_client(QEL_TLS_VERIFY_PIN, &cert()));
    // Called for its waiting alone: the good connection must be through its handshake before the
    // first garbage arrives.
    established(good);
    for (const std::string &garbage : cases) {
        SCOPED_TRACE(garbage.substr(0, 8));
        log_capture::text().clear();
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(port));
        ASSERT_TRUE(peer.send_bytes(garbage));
        bool eof = false;
        // The limit makes a connection that the engine keeps open fail the test instead of hanging
        // it.
        for (int i = 0; i < 20000 && !eof; i++) {
            qel_heartbeat();
            peer.receive(0, &eof);
        }
        EXPECT_TRUE(eof) << log_capture::text();
        // Which line appears depends on whether the bytes could pass for a TLS record at all, so
        // either is accepted.
        EXPECT_TRUE(log_capture::has("Note:10352 tls: peer does not offer TLS") ||
                    log_capture::has("Note:10351 tls: handshake failed"))
            << log_capture::text();
        EXPECT_EQ(world().accepted.size(), 1u);
        // Echoes pile up over the cases, so the count is taken just before the write and one more
        // is awaited.
        size_t echoes = world().payloads(CLIENT).size();
        ASSERT_GT(qel_protocol_write_bin16(good.conn, good.serial, "still here", 10), 0);
        ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == echoes + 1; }));
    }
    // The good connection is the only one left: the garbage ones have all been taken off the
    // server's count.
    EXPECT_EQ(qel_tcpcontext_connection_count(server), 1);
}

TEST_F(Tls, CloseNotifyBothWays)
{
    // The engine client closes: its records and then its close_notify reach the server, which
    // hears them all, answers with its own and ends as at an end of stream.
    tcpcontext *server = tls_server(cert());
    tcpcontext *client = tls_client(QEL_TLS_VERIFY_PIN, &cert());
    conn_t h = connect(client);
    conn_t s = established(h);
    for (const char *last : {"last", "words"})
        ASSERT_GT(qel_protocol_write_bin16(h.conn, h.serial, last, (int)strlen(last)), 0);
    // Closes right after the writes, without waiting for them to leave. QEL_CLOSE_FLUSHED below
    // and the server's two payloads show that queued records go out first.
    qel_conn_close(h.conn, h.serial);
    ASSERT_TRUE(pump([&] { return !valid(h) && !valid(s); }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"last", "words"}));
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_FLUSHED);
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_TRUE(log_capture::has("Note:10355 tls: close_notify sent on fd"));
    EXPECT_TRUE(log_capture::has("Note:10354 tls: close_notify received on fd"));
    EXPECT_EQ(qel_tcpcontext_connection_count(server), 0);

    // Against an independent peer: the engine's close_notify arrives after its records, and
    // the peer's close_notify ends the engine's connection with reason 1.
    world() = World();
    RawPeer socket;
    ASSERT_TRUE(socket.connect_to(port));
    SslPeer peer(socket.fd, false);
    socket.fd = -1;
    ASSERT_TRUE(pump([&] {
        peer.transfer();
        return peer.handshake() == 1 && world().accepted.size() == 1;
    }));
    s = world().accepted[0];
    ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "bye", 3), 0);
    // The peer does not call SSL_shutdown in this part, so the engine's connection has to end
    // without a close_notify in answer to its own.
    qel_conn_close(s.conn, s.serial);
    std::string got;
    bool closed = false;
    ASSERT_TRUE(pump([&] {
        peer.transfer();
        got += peer.read(&closed);
        return closed && !valid(s);
    }));
    EXPECT_EQ(got, bin16("bye"));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_FLUSHED);

    // A peer that just drops the socket: its records still count, and the log says how it
    // ended.
    world() = World();
    {
        // The block sets the moment of the drop: at its end dropper is destroyed, which closes the
        // socket without a close_notify.
        RawPeer raw;
        ASSERT_TRUE(raw.connect_to(port));
        SslPeer dropper(raw.fd, false);
        raw.fd = -1;
        ASSERT_TRUE(pump([&] {
            dropper.transfer();
            return dropper.handshake() == 1 && world().accepted.size() == 1;
        }));
        s = world().accepted[0];
        ASSERT_TRUE(dropper.write(bin16("unsealed end")));
        // write() only puts the sealed record into memory. Without this transfer it would be lost
        // when dropper is destroyed, and the server would receive nothing.
        dropper.transfer();
    }
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"unsealed end"}));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_TRUE(log_capture::has("Note:10357 tls: end of stream without close_notify on fd"));

    world() = World();
    RawPeer socket2;
    ASSERT_TRUE(socket2.connect_to(port));
    SslPeer peer2(socket2.fd, false);
    socket2.fd = -1;
    ASSERT_TRUE(pump([&] {
        peer2.transfer();
        return peer2.handshake() == 1 && world().accepted.size() == 1;
    }));
    s = world().accepted[0];
    ASSERT_TRUE(peer2.write(bin16("one") + bin16("two")));
    // Adds the close_notify behind the two records in the session's output. Nothing has been
    // transferred yet, so all three leave together in the first round below.
    SSL_shutdown(peer2.ssl);
    closed = false;
    ASSERT_TRUE(pump([&] {
        peer2.transfer();
        // Read for the closed flag alone. The connection has no echo set, so no plain bytes are
        // expected back.
        peer2.read(&closed);
        return !valid(s) && closed;
    }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_TRUE(closed) << "the engine answered with its own close_notify";
}

// A peer's last records and its close_notify come in one flight: the handler's answers to
// them still reach the peer, before the engine's own close_notify, and the connection ends
// at once (not at its close time-out) with the reason its closing asked for.
TEST_F(Tls, AnswersToTheLastRecordsGoBeforeTheCloseNotify)
{
    // The two flags change who ends the connection and whether the socket's sending side closes
    // too. The records, the answers and their order stay the same in all three cases.
    struct Case {
        const char *name;
        bool handler_closes;  // the answer to the last record also closes the connection
        bool peer_shuts_down; // the peer's end of stream follows its close_notify
        int reason;
    } cases[] = {
        {"the peer's close_notify ends it", false, false, QEL_CLOSE_EOF},
        {"the handler closes after its answer", true, false, QEL_CLOSE_FLUSHED},
        {"the peer sends no more after its close_notify", false, true, QEL_CLOSE_EOF},
    };
    tls_server(cert());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world() = World();
        world().server_echo = true;
        // The hook closes just on the second record, so the first is answered in the ordinary way.
        // The reason then becomes QEL_CLOSE_FLUSHED, although the peer's close_notify has arrived
        // as well.
        if (c.handler_closes)
            world().server_hook = [](qel_conn *conn, uint32_t serial, const std::string &p) {
                if (p == "two") qel_conn_close(conn, serial);
                return 0;
            };
        RawPeer socket;
        ASSERT_TRUE(socket.connect_to(port));
        SslPeer peer(socket.fd, false);
        socket.fd = -1;
        ASSERT_TRUE(pump([&] {
            peer.transfer();
            return peer.handshake() == 1 && world().accepted.size() == 1;
        }));
        conn_t s = world().accepted[0];
        beats(5);
        ASSERT_TRUE(peer.write(bin16("one")));
        ASSERT_TRUE(peer.write(bin16("two")));
        SSL_shutdown(peer.ssl);
        // The default piece of 1 << 20 bytes is far more than both records and the close_notify,
        // so one send call is given all of them.
        peer.transfer();
        // Must come after the transfer, since nothing can be sent once the sending side is shut.
        // Receiving still works, so the answers can arrive.
        if (c.peer_shuts_down) shutdown(peer.fd, SHUT_WR);
        std::string got;
        bool closed = false;
        auto ended = [&] {
            peer.transfer();
            bool now = false;
            got += peer.read(&now);
            // Keeps the flag once it has been seen, so a later read cannot clear it while the
            // engine's connection is still ending.
            closed = closed || now;
            return closed && !valid(s);
        };
        // A connection still there after a second of heartbeats is waiting for its close
        // time-out: given at once, so that the test tells how it ended without waiting.
        bool at_once = pump(ended, 200000, 1);
        // Lets a late connection finish, so the checks below can still report what it received and
        // why it closed. The failure itself is recorded by at_once.
        if (!at_once) {
            advance(61);
            pump(ended);
        }
        EXPECT_TRUE(at_once) << "the connection waited for its close time-out";
        EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(got, bin16("one") + bin16("two")) << "both answers, then the close_notify";
        EXPECT_TRUE(closed);
        // closed() gives a null pointer when there is no such entry, so this must hold before the
        // reason is read through it.
        ASSERT_NE(world().closed(SERVER, s.serial), nullptr);
        EXPECT_EQ(world().closed(SERVER, s.serial)->reason, c.reason);
    }
}

TEST_F(Tls, SettingsAreChecked)
{
    // A block cipher together with QEL_TLS is refused when the context is created, so there is no
    // context to destroy afterwards.
    tcpcontext *mixed = qel_tcpcontext_create(0, nullptr, 0, 1, 1024, 1024, 10,
                                              QEL_TLS | QEL_BLOCK_CIPHER_RIJNDAEL, 16, 1, 0, 0);
    EXPECT_EQ(mixed, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_TRUE(log_capture::has("Fatal:1235 tls: QEL_TLS cannot be combined"));

    tcpcontext *plain = make_client();
    qel_tls_settings_t s{};
    EXPECT_EQ(qel_tcpcontext_set_tls(plain, &s), QEL_E_INVAL) << "not a TLS context";

    // Made directly and not by tls_client, which would give it settings: the connect below needs a
    // TLS context that has none.
    tcpcontext *client =
        qel_tcpcontext_create(0, nullptr, 0, 1, 1024, 1024, 10, QEL_TLS, 0, 1, 0, 0);
    ASSERT_NE(client, nullptr);
    contexts.push_back(client);
    tcpcontext *server = tls_server(cert());
    // The missing settings are found before anything is opened: the call returns an empty
    // connection, and the context's count stays at 0.
    conn_t none = qel_tcpcontext_connect(client, "127.0.0.1", port);
    EXPECT_EQ(none.conn, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_TLS);
    EXPECT_TRUE(log_capture::has("Fatal:1237 tls: no TLS settings on the context of fd"));
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 0);

    // A null line means that just the return code is checked. In the third case both files exist
    // and load, but the key belongs to the other certificate, so the error comes from comparing
    // the two.
    struct Case {
        const char *cert, *key;
        int verify;
        int code;
        const char *line;
    } cases[] = {
        {"/nonexistent/cert.pem", cert().key.c_str(), 0, QEL_E_TLS, "Fatal:1231"},
        {cert().cert.c_str(), "/nonexistent/key.pem", 0, QEL_E_TLS, "Fatal:1232"},
        {cert().cert.c_str(), other().key.c_str(), 0, QEL_E_TLS, "key values mismatch"},
        {nullptr, nullptr, 0, QEL_E_INVAL, "Fatal:1236"},
        {cert().cert.c_str(), cert().key.c_str(), 7, QEL_E_INVAL, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        log_capture::text().clear();
        qel_tls_settings_t t{};
        t.certificate_file = c.cert;
        t.key_file = c.key;
        t.verify = c.verify;
        // Runs on a server that already has valid settings, so each refusal comes from the new
        // values and not from an unfinished context.
        EXPECT_EQ(qel_tcpcontext_set_tls(server, &t), c.code);
        if (c.line != nullptr) {
            EXPECT_TRUE(log_capture::has(c.line)) << log_capture::text();
        }
    }
    qel_tls_settings_t bad_ca{};
    bad_ca.verify = QEL_TLS_VERIFY_CA;
    bad_ca.ca_file = "/nonexistent/ca.pem";
    EXPECT_EQ(qel_tcpcontext_set_tls(client, &bad_ca), QEL_E_TLS);
    EXPECT_TRUE(log_capture::has("Fatal:1234 tls: cannot load the CA store /nonexistent/ca.pem"));
    qel_tls_failure_t f{};
    // A context without TLS has no such record to ask for, so the question itself is an error.
    EXPECT_EQ(qel_tcpcontext_tls_last_failure(plain, &f), QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_tls_last_failure(client, &f), 0);
    // The connect refused above for want of settings is not kept as a failure, so the status is
    // still 0.
    EXPECT_EQ(f.status, 0);
}

} // namespace
} // namespace fx
