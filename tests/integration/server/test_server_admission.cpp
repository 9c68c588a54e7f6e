// Floods of connections that never log in: TLS handshakes left half done from two thousand
// addresses of 127.0.0.0/8 (Linux routes the whole /8 to lo), and plain connections from one
// address that never send a Login. A real client must still get in at once, and a user who
// is logged in must stay. The attackers are raw sockets bound to their own source addresses;
// the injected clock stands still, so nothing of the flood times out on its own.
#include "server/server_session.h"
#include "tests/integration/server/server_harness.h"
#include "tests/support/tls_test_cert.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace
{

using namespace sh;

// Connections that are held open and opened again from the same source address whenever
// the server closes them.
struct Flood {
    struct Attacker {
        uint32_t source; // host order
        int sock;
    };
    std::vector<Attacker> attackers;
    int port = 0;
    bool tls = false;
    int renewed = 0;
    size_t cursor = 0;

    ~Flood()
    {
        for (Attacker &a : attackers)
            if (a.sock >= 0) close(a.sock);
    }
    int open_from(uint32_t source) const
    {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) return -1;
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            (connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            close(s);
            return -1;
        }
        // The head of a ClientHello record whose body never comes.
        static const unsigned char hello_head[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
        if (tls) (void)!send(s, hello_head, sizeof hello_head, MSG_NOSIGNAL);
        return s;
    }
    void add(uint32_t source)
    {
        attackers.push_back({source, open_from(source)});
    }
    // Opens again the connections the server has closed among the next `count` attackers
    // (round robin), so that a heartbeat renews at most that many.
    void renew(int count)
    {
        for (int k = 0; k < count && !attackers.empty(); k++) {
            Attacker &a = attackers[cursor++ % attackers.size()];
            char byte;
            ssize_t n = a.sock >= 0 ? recv(a.sock, &byte, 1, MSG_DONTWAIT) : 0;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n > 0) continue; // the server's handshake answer: still held
            if (a.sock >= 0) close(a.sock);
            a.sock = open_from(a.source);
            renewed++;
        }
    }
};

// The flood's pace: an attacker who checks a hundred of his connections in every heartbeat
// of the server and opens again those it closed (some 20,000 a second here).
#define RENEWED_PER_HEARTBEAT 100

// Host-order 127.0.0.0/8 addresses apart from 127.0.0.1, where the real clients come from.
uint32_t flood_address(int i)
{
    return 0x7F000000u | (uint32_t)(2 + i / 250) << 8 | (uint32_t)(2 + i % 250);
}

class ServerAdmission : public ServerTest
{
  protected:
    static TestCert &cert()
    {
        static TestCert c;
        return c;
    }
    void start(bool tls)
    {
        start_server([&](ServerConfig *c) {
            c->options.max_users = 100; // 228 connections with the overflow
            c->options.pending_per_address = SERVER_DEFAULT_PENDING_PER_ADDRESS;
            if (!tls) return;
            strcpy(c->options.tls_listen_host, "127.0.0.1");
            c->options.tls_listen_port = 0;
            strcpy(c->options.tls_cert, cert().cert.c_str());
            strcpy(c->options.tls_key, cert().key.c_str());
        });
    }
    // Heartbeats while the flood renews itself, until the condition holds (or 5 s of wall
    // time, or the heartbeats given); the wall time it took in *elapsed_ms.
    bool pump_with(Flood *f, const std::function<bool()> &condition, int64_t *elapsed_ms,
                   int heartbeats = 200000)
    {
        auto start = std::chrono::steady_clock::now();
        bool held = false;
        for (int beat = 0; beat < heartbeats && !(held = condition()); beat++) {
            pump_once();
            f->renew(RENEWED_PER_HEARTBEAT);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
        }
        *elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        return held;
    }
    // Connects (over TLS when asked), logs in while the flood goes on, and says how long it
    // took; null when the server did not take the client.
    Client *login_during(Flood *f, bool tls, const char *nick, int64_t *elapsed_ms)
    {
        connect_over_tls = tls;
        Client *c = connect_client();
        connect_over_tls = false;
        if (c == nullptr) return nullptr;
        bool sent = false;
        pump_with(
            f,
            [&] {
                if (!sent && qel_conn_writable(c->conn.conn, c->conn.serial) > 0) {
                    protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1,
                                                PROTOCOL_PING_CONSTANT);
                    protocol_send_login(c->conn, nick, (int)strlen(nick), 0, 0, 1, 2, 3);
                    sent = true;
                }
                return c->login_result != -1 || !c->open();
            },
            elapsed_ms);
        return c->login_result == 0 ? c : nullptr;
    }
};

TEST_F(ServerAdmission, ARealClientGetsInPastTwoThousandHalfHandshakesFromOtherAddresses)
{
    ASSERT_TRUE(cert().ok) << "the openssl command could not make a certificate";
    start(true);
    connect_over_tls = true;
    Client *early = login("early");
    connect_over_tls = false;
    ASSERT_NE(early, nullptr);

    Flood f;
    f.port = tls_port;
    f.tls = true;
    for (int i = 0; i < 2000; i++)
        f.add(flood_address(i));
    int64_t ms = 0;
    ASSERT_TRUE(pump_with(
        &f, [] { return server_state.sessions_in_use == server_state.session_capacity; }, &ms))
        << server_state.sessions_in_use;
    pump_with(
        &f, [] { return false; }, &ms, 300); // held and renewed for a while
    int renewed = f.renewed;
    EXPECT_GT(renewed, 1000) << "the full server made room for the newer half handshakes";

    Client *late = login_during(&f, true, "late", &ms);
    ASSERT_NE(late, nullptr) << "the real client did not get in";
    EXPECT_LT(ms, 1000) << "the real client's login took " << ms << " ms";
    printf("figures: half handshakes held 2000 from 2000 addresses, renewed %d; the real "
           "client logged in after %lld ms; sessions %d of %d\n",
           f.renewed, (long long)ms, server_state.sessions_in_use, server_state.session_capacity);
    EXPECT_TRUE(early->open()) << "a logged-in user is never closed to make room";
    EXPECT_EQ(server_user_count(), 2);
}

TEST_F(ServerAdmission, OneAddressHoldsNoMoreThanItsShareOfConnectionsNotLoggedIn)
{
    start(false);
    Flood f;
    f.port = port;
    for (int i = 0; i < 1128; i++)
        f.add(0x7F000005u); // 127.0.0.5
    int64_t ms = 0;
    pump_with(
        &f, [] { return false; }, &ms, 300);
    EXPECT_EQ(server_state.sessions_in_use, SERVER_DEFAULT_PENDING_PER_ADDRESS);

    Client *real = login_during(&f, false, "real", &ms);
    ASSERT_NE(real, nullptr);
    EXPECT_LT(ms, 1000);
    printf("figures: 1128 plain connections from one address, %d of them taken; the real "
           "client logged in after %lld ms\n",
           SERVER_DEFAULT_PENDING_PER_ADDRESS, (long long)ms);
    // Logged-in users do not count: the flood's address gets its share and no more.
    EXPECT_EQ(server_state.sessions_in_use, SERVER_DEFAULT_PENDING_PER_ADDRESS + 1);
}

} // namespace
