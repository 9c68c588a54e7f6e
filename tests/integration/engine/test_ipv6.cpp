// IPv6 beside IPv4 on real sockets of ::1: listeners on "::" (IPv6 only) and "*" (both
// families, IPv4 peers kept IPv4), connects by literal and by resolved address, what a failed
// connect says, the resolver's contract, and the IPv4 filter's rule for IPv6 peers.
#include "tests/integration/engine/engine_fixture.h"
#include "tests/support/ipv6_loopback.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fx
{
namespace
{

// The peer of a handle as text, "?" when it cannot be had.
std::string peer_of(conn_t h, uint16_t *port = nullptr)
{
    qel_address_t a;
    uint16_t p = 0;
    char text[QEL_ADDRESS_TEXT_MAX];
    if (qel_conn_get_peer_address(h.conn, h.serial, &a, &p) != 0) return "?";
    if (qel_address_text(&a, text, (int)sizeof text) < 0) return "?";
    if (port != nullptr) *port = p;
    return text;
}

qel_address_t parsed(const char *text)
{
    qel_address_t a = {};
    EXPECT_EQ(qel_address_parse(text, &a), 0) << text;
    return a;
}

TEST_F(EngineIo, Ipv6ListenerServesIpv6PeersOnly)
{
    NEED_IPV6();
    make_server(4, 4096, 4096, 60, "::");
    tcpcontext *client = make_client();
    world().server_echo = true;
    conn_t h = qel_tcpcontext_connect(client, "::1", port); // the host call takes a literal too
    ASSERT_TRUE(valid(h)) << qel_errno;
    echo(h, {"over IPv6", pattern(3000, 1)});
    ASSERT_EQ(world().accepted.size(), 1u);
    conn_t s = world().accepted[0];
    EXPECT_EQ(peer_of(s), "::1");
    uint16_t server_port = 0;
    EXPECT_EQ(peer_of(h, &server_port), "::1");
    EXPECT_EQ(server_port, port);
    // The IPv4-only reader cannot say an IPv6 address: it says so instead of a wrong one.
    uint32_t v4 = 1;
    uint16_t p = 0;
    EXPECT_EQ(qel_conn_get_peer(s.conn, s.serial, &v4, &p), QEL_E_UNSUPPORTED);
    EXPECT_EQ(v4, 0u);
    EXPECT_NE(p, 0);

    conn_t v4_attempt = qel_tcpcontext_connect(client, "127.0.0.1", port);
    ASSERT_TRUE(valid(v4_attempt));
    ASSERT_TRUE(pump([&] { return !valid(v4_attempt); })) << "an IPv6-only port refuses IPv4";
    ASSERT_NE(world().closed(CLIENT, v4_attempt.serial), nullptr);
    EXPECT_EQ(world().closed(CLIENT, v4_attempt.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_EQ(world().accepted.size(), 1u);
}

// "*" listens on both families with one socket; an IPv4 peer arrives IPv6-mapped and is
// reported as the IPv4 address it is, so filters, logs and limits see no difference.
TEST_F(EngineIo, ListenerForBothFamiliesKeepsIpv4PeersIpv4)
{
    NEED_IPV6();
    make_server(4, 4096, 4096, 60, "*");
    tcpcontext *client = make_client();
    world().server_echo = true;
    conn_t over_v4 = connect(client);
    echo(over_v4, {"from 127.0.0.1"});
    qel_address_t ipv6 = parsed("::1");
    conn_t over_v6 = qel_tcpcontext_connect_address(client, &ipv6, port, nullptr);
    ASSERT_TRUE(valid(over_v6)) << qel_errno;
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 2; }));
    conn_t s4 = world().accepted[0], s6 = world().accepted[1];
    EXPECT_EQ(peer_of(s4), "127.0.0.1");
    uint32_t v4 = 0;
    ASSERT_EQ(qel_conn_get_peer(s4.conn, s4.serial, &v4, nullptr), 0);
    EXPECT_EQ(v4, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(peer_of(s6), "::1");
}

// The filter is IPv4 by its definition: with entries an IPv6 peer is refused with its line,
// IPv4 peers are judged by the entries as ever; without entries everyone is admitted (the
// tests above).
TEST_F(EngineIo, FilterEntriesRefuseIpv6Peers)
{
    NEED_IPV6();
    tcpcontext *server = make_server(4, 4096, 4096, 60, "*");
    ASSERT_EQ(qel_tcpcontext_add_ipv4_filter(server, QEL_FILTER_ACCEPT | QEL_FILTER_LOG,
                                             htonl(0x7f000000), htonl(0xff000000)),
              0);
    tcpcontext *client = make_client();
    qel_address_t ipv6 = parsed("::1");
    conn_t refused = qel_tcpcontext_connect_address(client, &ipv6, port, nullptr);
    ASSERT_TRUE(pump([&] { return !valid(refused); }));
    EXPECT_TRUE(world().accepted.empty());
    EXPECT_TRUE(log_capture::has("ipv4filter_check: fatal: only ipv4 is supported\n"));
    conn_t admitted = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    EXPECT_TRUE(valid(admitted));
    EXPECT_TRUE(log_capture::has("IP filter: ACCEPT conn 0100007f\n"));
}

// A connect to an address fails with the engine's code and the system's words; a bad address
// is refused before any socket is made.
TEST_F(EngineIo, ConnectAddressSaysWhyItFailed)
{
    tcpcontext *client = make_client();
    qel_address_t bad = parsed("127.0.0.1");
    bad.length = 5;
    EXPECT_EQ(qel_tcpcontext_connect_address(client, &bad, 1, nullptr).conn, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_EQ(qel_tcpcontext_connect_address(client, nullptr, 1, nullptr).conn, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    // TCP never goes to a broadcast address: the kernel says so at once.
    qel_address_t broadcast = parsed("255.255.255.255");
    conn_t h = qel_tcpcontext_connect_address(client, &broadcast, 40000, nullptr);
    EXPECT_EQ(h.conn, nullptr);
    EXPECT_EQ(qel_errno, QEL_E_CONNECT);
    EXPECT_STREQ(qel_os_error_text(), strerror(ENETUNREACH));
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 0);
}

TEST_F(EngineIo, ConnectedIsTheHandshakeNotTheNegotiation)
{
    make_server();
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    EXPECT_EQ(qel_conn_connected(h.conn, h.serial), 0);
    ASSERT_TRUE(pump([&] { return qel_conn_connected(h.conn, h.serial) == 1; }));
    EXPECT_GT(qel_conn_writable(h.conn, h.serial), 0);
    EXPECT_EQ(qel_conn_connected(h.conn, h.serial + 1), QEL_E_INVAL);
}

// The resolver runs on any thread: its result is its status and qel_errno stays as it was.
TEST(Resolver, AnswersWithAddressesOrTheResolversWords)
{
    qel_address_t found[4];
    char reason[128];
    const struct {
        const char *host;
        int status;       // count, or the code
        int32_t length;   // of the first address
        const char *text; // of the first address (null: not checked)
    } cases[] = {
        {"127.0.0.1", 1, 4, "127.0.0.1"},
        {"::1", 1, 16, "::1"},
        {"2001:db8::a:1", 1, 16, "2001:db8::a:1"},
        {"localhost", 0, 0, nullptr}, // one or more, of either family
        {"no..such..host", QEL_E_RESOLVE, 0, nullptr},
    };
    for (const auto &c : cases) {
        qel_errno = 12345;
        reason[0] = '\0';
        int n = qel_resolve(c.host, found, 4, reason, (int)sizeof reason);
        EXPECT_EQ(qel_errno, 12345) << c.host;
        if (c.status == 0) {
            EXPECT_GE(n, 1) << c.host;
            continue;
        }
        ASSERT_EQ(n, c.status) << c.host << " " << reason;
        if (n < 0) {
            EXPECT_NE(reason[0], '\0') << c.host << ": the resolver's words";
            continue;
        }
        EXPECT_EQ(found[0].length, c.length) << c.host;
        char text[QEL_ADDRESS_TEXT_MAX];
        ASSERT_GT(qel_address_text(&found[0], text, (int)sizeof text), 0);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(qel_resolve(nullptr, found, 4, reason, (int)sizeof reason), QEL_E_INVAL);
    EXPECT_EQ(qel_resolve("::1", found, 0, nullptr, 0), QEL_E_INVAL);
}

TEST(Resolver, LiteralsAndTexts)
{
    qel_address_t a;
    EXPECT_EQ(qel_address_parse("localhost", &a), QEL_E_INVAL) << "never a name lookup";
    EXPECT_EQ(qel_address_parse("[::1]", &a), QEL_E_INVAL) << "brackets are the caller's";
    EXPECT_EQ(qel_address_parse(nullptr, &a), QEL_E_INVAL);
    ASSERT_EQ(qel_address_parse("fe80::1%1", &a), 0);
    EXPECT_EQ(a.scope_id, 1u);
    char text[QEL_ADDRESS_TEXT_MAX];
    EXPECT_EQ(qel_address_text(&a, text, (int)sizeof text), 9);
    EXPECT_STREQ(text, "fe80::1%1");
    ASSERT_EQ(qel_address_parse("192.0.2.7", &a), 0);
    EXPECT_EQ(qel_address_text(&a, text, 9), QEL_E_SHORT);
    EXPECT_EQ(qel_address_text(&a, text, 10), 9);
    a.length = 8;
    EXPECT_EQ(qel_address_text(&a, text, (int)sizeof text), QEL_E_INVAL);
}

} // namespace
} // namespace fx
