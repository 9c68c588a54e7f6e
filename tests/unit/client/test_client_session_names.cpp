// The session's server by name and by IPv6 address, on real loopback sockets with a resolver
// double and the injected clock: the passes go on while a name server is slow and its late
// answer serves the next attempt, a name of both families is tried IPv6 first, an IPv6 address
// that refuses or stays silent gives way to the IPv4 one, the host field's bracket form, and
// what each failure says on the status line.
#include "tests/support/ipv6_loopback.h"
#include "tests/unit/client/client_world.h"
#include "tests/unit/client/resolver_double.h"

#include "client/session.h"

#include "base/settings.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// [::1]:port where connects stay unanswered: a listener whose queue (of one) is full, so the
// kernel drops every further handshake as an overloaded or far server would.
struct SilentPort {
    int listener = -1, filler = -1;
    bool open(int port)
    {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons((uint16_t)port);
        listener = socket(AF_INET6, SOCK_STREAM, 0);
        filler = socket(AF_INET6, SOCK_STREAM, 0);
        return bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
               listen(listener, 0) == 0 &&
               connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~SilentPort()
    {
        for (int fd : {filler, listener})
            if (fd >= 0) close(fd);
    }
};

class SessionNames : public cw::ClientWorld
{
  protected:
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        rd::install(true);
    }
    void TearDown() override
    {
        session_stop_network();
        server.stop();
        rd::uninstall();
        cw::ClientWorld::TearDown();
    }
    // The settings of a user who logs in to host (the port is the test server's).
    void want(const char *host)
    {
        use_server(server);
        setting_set_text(Setting::host, host);
        setting_set_number(Setting::use_tls, 0); // the test server talks plain to any name
        session_login_request();
    }
    bool logged_in_once()
    {
        return tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == 1; });
    }
    // The address the test server saw the client come from.
    std::string peer()
    {
        conn_t c = server.last();
        qel_address_t a;
        char text[QEL_ADDRESS_TEXT_MAX] = "?";
        if (qel_conn_get_peer_address(c.conn, c.serial, &a, nullptr) == 0)
            qel_address_text(&a, text, (int)sizeof text);
        return text;
    }
    std::string port_text() const
    {
        return std::to_string(server.port);
    }
    cw::TestServer server;
};

// The pass never waits for the name server: while it is silent every tick returns at once and
// the attempt times out with that said; its answer, late, serves the next attempt.
TEST_F(SessionNames, TheSessionNeverWaitsForTheNameServer)
{
    ASSERT_TRUE(server.start());
    rd::install(false);
    rd::set_answer("slow.example", {{rd::address("127.0.0.1")}});
    want("slow.example");
    auto longest = std::chrono::nanoseconds(0);
    for (int i = 0; i < 200; i++) {
        auto start = std::chrono::steady_clock::now();
        session_tick();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(longest, std::chrono::milliseconds(50));
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    clock_advance(6);
    session_tick();
    EXPECT_EQ(std::string(session_problem()),
              "no answer from the name server for slow.example (port " + port_text() + ")");
    rd::open();
    ASSERT_TRUE(rd::all_finished());
    clock_advance(1);
    ASSERT_TRUE(logged_in_once());
    EXPECT_EQ(rd::asked().size(), 1u) << "the next attempt took the late answer";
    EXPECT_EQ(peer(), "127.0.0.1");
}

// A name server that answers near the end of the step leaves the connect a whole step of its
// own: the server, silent until then, is not blamed for the time the lookup took.
TEST_F(SessionNames, ALateAnswerLeavesTheConnectItsOwnStep)
{
    ASSERT_TRUE(server.start());
    SilentPort silent;
    NEED_IPV6();
    ASSERT_TRUE(silent.open(server.port));
    rd::install(false);
    rd::set_answer("late.example", {{rd::address("::1")}});
    want("late.example");
    session_tick();
    clock_advance(5); // the lookup took all but the last moment of the step
    rd::open();
    ASSERT_TRUE(rd::all_finished());
    session_tick();
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    clock_advance(3);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_CONNECTING) << session_problem();
    EXPECT_STREQ(session_problem(), "");
    clock_advance(3);
    session_tick();
    EXPECT_EQ(std::string(session_problem()), "no answer from late.example:" + port_text());
}

TEST_F(SessionNames, ANameOfBothFamiliesIsTriedIpv6First)
{
    NEED_IPV6();
    server.listen_host = "*";
    ASSERT_TRUE(server.start());
    rd::set_answer("dual.example", {{rd::address("127.0.0.1"), rd::address("::1")}});
    want("dual.example");
    ASSERT_TRUE(logged_in_once());
    EXPECT_EQ(peer(), "::1");
    EXPECT_EQ(server.accepted.size(), 1u);
}

// IPv6 first, but never at IPv4's cost: an IPv6 address that refuses gives way at once, one
// that stays silent once its head start is over, and the user is told of neither.
TEST_F(SessionNames, AnIpv6AddressThatRefusesGivesWayAtOnce)
{
    NEED_IPV6();
    ASSERT_TRUE(server.start()); // 127.0.0.1 only: [::1] refuses
    rd::set_answer("dual.example", {{rd::address("::1"), rd::address("127.0.0.1")}});
    want("dual.example");
    ASSERT_TRUE(logged_in_once());
    EXPECT_EQ(peer(), "127.0.0.1");
    EXPECT_STREQ(session_problem(), "");
}

TEST_F(SessionNames, ASilentIpv6AddressGivesWayAfterItsHeadStart)
{
    NEED_IPV6();
    ASSERT_TRUE(server.start());
    SilentPort silent;
    ASSERT_TRUE(silent.open(server.port));
    rd::set_answer("dual.example", {{rd::address("::1"), rd::address("127.0.0.1")}});
    want("dual.example");
    session_tick();
    ASSERT_TRUE(rd::all_finished());
    for (int i = 0; i < 100; i++) {
        session_tick();
        usleep(100);
    }
    EXPECT_TRUE(server.accepted.empty()) << "the head start is the IPv6 address's alone";
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    clock_advance(1); // past the head start, well inside the attempt's 5 s
    ASSERT_TRUE(logged_in_once());
    EXPECT_EQ(peer(), "127.0.0.1");
    EXPECT_STREQ(session_problem(), "");
}

// "[address]:port" in the host field brings its own port; no name is looked up for a literal.
TEST_F(SessionNames, AnIpv6AddressInTheHostField)
{
    NEED_IPV6();
    server.listen_host = "::1";
    ASSERT_TRUE(server.start());
    use_server(server);
    setting_set_number(Setting::port, 1);
    setting_set_text(Setting::host, ("[::1]:" + port_text()).c_str());
    session_login_request();
    ASSERT_TRUE(logged_in_once());
    EXPECT_EQ(peer(), "::1");
    EXPECT_TRUE(rd::asked().empty());
    conn_t c = server.last();
    qel_conn_close(c.conn, c.serial);
    ASSERT_TRUE(tick_until([] { return session_problem()[0] != '\0'; }));
    EXPECT_EQ(std::string(session_problem()),
              "the server [::1]:" + port_text() + " closed the connection");
}

// What the user reads when an attempt fails before any connection: the resolver's or the
// socket's own words, and a refusal only once every address refused.
TEST_F(SessionNames, EachFailureSaysWhatTheResolverOrTheSocketSaid)
{
    ASSERT_TRUE(server.start());
    use_server(server);
    setting_set_number(Setting::use_tls, 0);
    const std::string port = port_text();
    server.stop(); // nothing listens on the port now
    rd::Answer gone;
    gone.status = QEL_E_RESOLVE;
    gone.reason = "Name or service not known";
    rd::set_answer("gone.example", gone);
    rd::set_answer("dual.example", {{rd::address("::1"), rd::address("127.0.0.1")}});
    rd::set_answer("broadcast.example", {{rd::address("255.255.255.255")}});
    const struct {
        const char *host;
        std::string said;
    } cases[] = {
        {"gone.example", "host not found: gone.example (port " + port + ")"},
        {"busy.example",
         "cannot look up busy.example (port " + port + "): Temporary failure in name resolution"},
        {"dual.example", "connection refused by dual.example:" + port},
        {"broadcast.example",
         "cannot connect to broadcast.example:" + port + ": " + strerror(ENETUNREACH)},
        {"[::1", "no server address in \"[::1\""},
    };
    for (const auto &c : cases) {
        setting_set_text(Setting::host, c.host);
        setting_set_number(Setting::port, server.port);
        session_login_request();
        ASSERT_TRUE(tick_until([] { return session_problem()[0] != '\0'; })) << c.host;
        EXPECT_EQ(std::string(session_problem()), c.said);
        clock_advance(6);
        session_tick();
        EXPECT_EQ(std::string(session_problem()), c.said) << "the time-out says nothing else";
        session_logout();
    }
}

} // namespace
