// Making contexts and connections: non-blocking connect, creation refusals, filters,
// acceptwatcher and finalizer.
#include "tests/integration/engine/engine_fixture.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fx
{
namespace
{

// Makes contexts and connections over loopback and checks what is admitted, what is refused and
// how each refusal shows. A connect returns its handle before the handshake is done, so the tests
// pump until the handle becomes writable or invalid. When the server turns a peer away, the client
// notices only by its own handle ending. Refusals are checked by return value, qel_errno and
// captured log lines; where an earlier step could have logged a similar line, the log is cleared
// first.
TEST_F(EngineIo, NonBlockingConnectBecomesWritableAtItsFirstWritablePoll)
{
    tcpcontext *server = make_server();
    tcpcontext *client = make_client(1, 65536, 2048);
    conn_t h = connect(client);
    ASSERT_TRUE(valid(h));
    // Until the connect completes the handle is valid but has no room: the query gives 0 and not
    // an error, while the raw and the framed write each refuse with a different code.
    EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 0);
    EXPECT_EQ(qel_conn_write(h.conn, h.serial, "x", 1), QEL_E_NOT_CONNECTED);
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, "x", 1), QEL_E_NO_SEND_SPACE);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 2048);
    ASSERT_TRUE(pump([&] { return qel_tcpcontext_connection_count(server) == 1; }));
    EXPECT_EQ(world().accepted.size(), 1u);
    EXPECT_TRUE(log_capture::has("Note:10200 new connection fd:"));
    uint32_t address = 0;
    uint16_t peer_port = 0;
    ASSERT_EQ(qel_conn_get_peer(h.conn, h.serial, &address, &peer_port), 0);
    // The address comes back in network byte order but the port in host order, so only the address
    // is compared through htonl.
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(peer_port, port);
}

TEST_F(EngineIo, ApplicationLikeClientContextHasItsBuffersAndLimits)
{
    make_server(1, 4096, 4096);
    // Drops the lines of the server's own arrays, so that the ones checked below can only come
    // from the client.
    log_capture::text().clear();
    tcpcontext *client = make_client(1, 65536, 2048);
    // The second array of each pair has elements 8 bytes larger than the buffer size asked for:
    // 65544 for 65536 and 2056 for 2048.
    for (const char *line : {"size:65536 num:1 name:rb0\n", "size:65544 num:1 name:erb0\n",
                             "size:2048 num:1 name:wb0\n", "size:2056 num:1 name:ewb0\n"})
        EXPECT_TRUE(log_capture::has(line)) << line;
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    std::string big(2047, 'b');
    // The two length bytes count against the space: 2047 + 2 = 2049 does not fit in 2048, while
    // 2046 + 2 fills it exactly. The refused write leaves nothing behind, or the second could not
    // succeed.
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, big.data(), 2047), QEL_E_NO_SEND_SPACE);
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, big.data(), 2046), 2048);
    EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 0);
    // 65536 is one more than a 16 bit length can say. The buffer is full at this point, yet the
    // answer is not the one for lack of space, so the length is judged first.
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, big.data(), 65536), QEL_E_TOO_LONG);
    ASSERT_TRUE(pump([&] { return world().payloads(SERVER).size() == 1; }));
    EXPECT_EQ(world().payloads(SERVER)[0], std::string(2046, 'b'));
}

TEST_F(EngineIo, CreationRefusalsLeaveNothingBehind)
{
    // Takes an array number and gives it back at once. Getting the same number at the end shows
    // that no array was left allocated in between.
    int before = qel_init_array(4, 1, "probe");
    ASSERT_GE(before, 0);
    qel_end_array(before);
    struct Case {
        uint32_t flags;
        int32_t key_length;
        int code;
        const char *line;
    } cases[] = {
        {3, 3, QEL_E_KEYLEN, "Fatal:1201 tcp: bad secret key length: 3\n"},
        {4, 16, QEL_E_UNSUPPORTED, "Fatal: Twofish algorithm is not supported now\n"},
        {2, 20, QEL_E_KEYLEN, "Fatal:1201 tcp: bad secret key length: 20\n"},
        {0x6001, 16, QEL_E_INVAL,
         "Fatal: cannot use QEL_BLOCK_CIPHER_ONLY_RECV and "
         "QEL_BLOCK_CIPHER_ONLY_SEND at the same time\n"},
    };
    for (const Case &c : cases) {
        log_capture::text().clear();
        EXPECT_EQ(
            qel_tcpcontext_create(0, nullptr, 0, 1, 1024, 1024, 10, c.flags, c.key_length, 1, 0, 0),
            nullptr);
        EXPECT_EQ(qel_errno, c.code) << c.line;
        EXPECT_TRUE(log_capture::has(c.line)) << log_capture::text();
    }
    // The counterpart to the refusals: with a usable flag and key length the same call succeeds.
    tcpcontext *blowfish =
        qel_tcpcontext_create(0, nullptr, 0, 1, 1024, 1024, 10, 1, 16, 1, 0, 0); // ciphers built in
    EXPECT_NE(blowfish, nullptr);
    EXPECT_EQ(qel_tcpcontext_destroy(blowfish), 0);
    // No connections at all, and below it a negative buffer size, are refused as plain bad
    // arguments.
    EXPECT_EQ(qel_tcpcontext_create(0, nullptr, 0, 0, 1024, 1024, 10, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_create(0, nullptr, 0, 1, -5, 1024, 10, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);

    // This server keeps the port in use, so the bind that follows has to fail.
    make_server();
    log_capture::text().clear();
    EXPECT_EQ(qel_tcpcontext_create(1, "127.0.0.1", port, 1, 1024, 1024, 10, 0, 0, 1, 0, 0),
              nullptr);
    EXPECT_EQ(qel_errno, QEL_E_BIND);
    EXPECT_TRUE(log_capture::has("Fatal:1207 bind() error. os_err:errno:'"));

    // Clearing matters for the last check here: the failed bind above has already logged the text
    // for an address in use.
    log_capture::text().clear();
    EXPECT_EQ(qel_tcpcontext_create(1, "no..such..host", 0, 1, 1024, 1024, 10, 0, 0, 1, 0, 0),
              nullptr);
    EXPECT_EQ(qel_errno, QEL_E_BIND) << "never the any-address instead";
    EXPECT_TRUE(log_capture::has("Fatal:1260"));
    // No system call failed: the line names the address, not the earlier bind's errno.
    EXPECT_TRUE(log_capture::has(std::string("Fatal:1207 bind() error. os_err:errno:'") +
                                 strerror(EADDRNOTAVAIL)));
    EXPECT_FALSE(log_capture::has(strerror(EADDRINUSE)));

    // The server owns arrays of its own and was made after the first probe, so it has to go before
    // the numbers can match.
    qel_tcpcontext_destroy(contexts.back());
    contexts.pop_back();
    int after = qel_init_array(4, 1, "probe");
    EXPECT_EQ(after, before); // every array of the refused contexts was ended
    qel_end_array(after);
}

// The resolver's reason goes up unchanged: a name that does not exist is no refused connect.
TEST_F(EngineIo, UnresolvableHostKeepsTheResolversReason)
{
    tcpcontext *client = make_client();
    log_capture::text().clear();
    // Empty labels are refused by the resolver itself: no name server is asked.
    conn_t h = qel_tcpcontext_connect(client, "no..such..host", 40000);
    EXPECT_EQ(h.conn, nullptr);
    EXPECT_EQ(h.serial, 0u);
    EXPECT_EQ(qel_errno, QEL_E_RESOLVE);
    EXPECT_TRUE(log_capture::has("Fatal:1260 win32 fatal: gethostbyname() error:no..such..host\n"));
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 0);
}

TEST_F(EngineIo, RefusedConnectEndsWithReasonOne)
{
    // Finds a port with no listener: bind with port 0 lets the system pick one, getsockname reads
    // it, and the close gives it up. The fixture's connect goes to port, so the number is stored
    // there.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    getsockname(probe, reinterpret_cast<sockaddr *>(&sa), &length);
    close(probe); // nothing listens there now
    port = ntohs(sa.sin_port);
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    // The socket's own error ends it when the connect completes: never taken for made.
    bool made = false;
    ASSERT_TRUE(pump([&] {
        // Sampled on every round, because once the handle is invalid it can no longer tell whether
        // it was ever connected.
        made = made || qel_conn_connected(h.conn, h.serial) == 1;
        return !valid(h);
    }));
    EXPECT_FALSE(made);
    EXPECT_TRUE(log_capture::has("Note:10327 conn_t detected connect failure on fd"))
        << log_capture::text();
    EXPECT_TRUE(log_capture::has("(Connection refused)")) << log_capture::text();
    const Closed *c = world().closed(CLIENT, h.serial);
    ASSERT_NE(c, nullptr);
    // A failed connect shares its reason with a peer's close; only the log line tells them apart.
    EXPECT_EQ(c->reason, QEL_CLOSE_EOF);
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 0);
}

TEST_F(EngineIo, RefusingAcceptwatcherFreesWithoutNoticeButFinalizes)
{
    make_server();
    // The fixture's acceptwatcher returns this value, and a negative one refuses the connection
    // after the watcher has already seen it.
    world().accept_result = -1;
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_EQ(world().accepted.size(), 1u);
    EXPECT_TRUE(log_capture::has("Warning:4103 tcp: acceptwatcher fail fd:"));
    // The finalizer runs although no close notice is given, so what belongs to a connection can be
    // released there even when its accept was refused.
    EXPECT_EQ(world().finalized, 1);
    // The client still gets a notice for its own side, so the list need not be empty; it just may
    // not hold one from the server.
    for (const Closed &c : world().closes)
        EXPECT_NE(c.side, SERVER);
    EXPECT_EQ(qel_tcpcontext_connection_count(contexts[0]), 0);
}

TEST_F(EngineIo, FilterAdmitsOnlyMatchingAcceptEntries)
{
    tcpcontext *server = make_server();
    ASSERT_EQ(qel_tcpcontext_add_ipv4_filter(server, QEL_FILTER_ACCEPT, htonl(0x0a000000),
                                             htonl(0xff000000)),
              0);
    tcpcontext *client = make_client();
    conn_t refused = connect(client);
    ASSERT_TRUE(pump([&] { return !valid(refused); }));
    EXPECT_TRUE(world().accepted.empty());
    EXPECT_TRUE(log_capture::has("ipv4filter_check: no match: "));

    ASSERT_EQ(qel_tcpcontext_add_ipv4_filter(server, QEL_FILTER_ACCEPT | QEL_FILTER_LOG,
                                             htonl(0x7f000000), htonl(0xff000000)),
              0);
    conn_t admitted = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    EXPECT_TRUE(valid(admitted));
    EXPECT_TRUE(log_capture::has("IP filter: ACCEPT conn "));
}

TEST_F(EngineIo, AcceptingOffClosesNewSockets)
{
    tcpcontext *server = make_server();
    qel_tcpcontext_set_accepting(server, 0);
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_TRUE(log_capture::has("Warning:4312 tcpcontext_try_accept: no more accept\n"));
}

TEST_F(EngineIo, CallsOnContextsAndHandlesRefuseForeignPointers)
{
    // Readable memory that no create call returned, so the refusals below cannot come from a null
    // check alone.
    int not_a_context[64] = {};
    tcpcontext *fake = reinterpret_cast<tcpcontext *>(not_a_context);
    EXPECT_EQ(qel_tcpcontext_set_conn_parser(fake, nullptr, nullptr), QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_connect(fake, "127.0.0.1", 1).conn, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_destroy(fake), QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_connect(nullptr, "127.0.0.1", 1).conn, nullptr);
    qel_conn *bogus = reinterpret_cast<qel_conn *>(not_a_context);
    EXPECT_EQ(qel_conn_is_valid(bogus, 1), 0);
    EXPECT_TRUE(log_capture::has("conn.c : bad pointer"));
    EXPECT_EQ(qel_conn_write(bogus, 1, "x", 1), QEL_E_INVAL);
    EXPECT_EQ(qel_conn_writable(bogus, 1), QEL_E_INVAL);
    EXPECT_EQ(qel_conn_free(bogus, 1, 1), QEL_E_INVAL);
    conn_t h{nullptr, 0};
    // Clearing a handle that is already null is allowed, and the result is refused like any other
    // invalid one.
    qel_conn_clear(&h);
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, "x", 1), QEL_E_INVAL);
}

} // namespace
} // namespace fx
