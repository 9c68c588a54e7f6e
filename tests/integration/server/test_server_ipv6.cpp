// The server on IPv6 beside IPv4, on real sockets of ::1 and 127.0.0.1: one port for both
// families with each peer logged as what it is, an IPv6-only port, and the per-address login
// limit keeping the two families apart.
#include "tests/integration/server/server_harness.h"
#include "tests/support/ipv6_loopback.h"

#include "server/address_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using namespace sh;

class ServerIpv6 : public ServerTest
{
  protected:
    void SetUp() override
    {
        NEED_IPV6();
        ServerTest::SetUp();
    }
    void listen_on(const char *host, int32_t login_rate = 0)
    {
        start_server([&](ServerConfig *c) {
            strcpy(c->options.listen_host, host);
            c->options.login_rate = login_rate;
        });
    }
    Client *login_from(const char *address, const char *nickname)
    {
        connect_host = address;
        return login(nickname);
    }
};

TEST_F(ServerIpv6, BothFamiliesOnOnePortAreLoggedAsWhatTheyAre)
{
    listen_on("*");
    Client *six = login_from("::1", "six");
    ASSERT_NE(six, nullptr);
    Client *four = login_from("127.0.0.1", "four");
    ASSERT_NE(four, nullptr);
    ASSERT_TRUE(pump_until([&] { return six->count(PROTOCOL_ID_USER_JOINED) == 2; }));
    EXPECT_TRUE(log_has("connect from [::1]:"));
    EXPECT_TRUE(log_has("connect from 127.0.0.1:"));
    EXPECT_FALSE(log_has("connect from [::ffff:")) << "an IPv4 peer is no mapped IPv6 address";
    EXPECT_FALSE(log_has("unknown peer"));
}

TEST_F(ServerIpv6, AnIpv6PortRefusesIpv4)
{
    listen_on("::");
    EXPECT_NE(login_from("::1", "six"), nullptr);
    connect_host = "127.0.0.1";
    Client *four = connect_client();
    ASSERT_NE(four, nullptr);
    ASSERT_TRUE(pump_until([&] { return !four->open(); }));
    EXPECT_EQ(four->login_result, -1);
}

// The logins of ::1 use up its own allowance (its /64's): an IPv4 peer still logs in.
TEST_F(ServerIpv6, TheLoginLimitCountsEachFamilyApart)
{
    listen_on("*", 2);
    for (int i = 0; i < ADDRESS_LOGIN_BURST; i++)
        ASSERT_NE(login_from("::1", ("six" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(login_from("::1", "one too many"), nullptr);
    EXPECT_TRUE(log_has("refused login \"one too many\" from [::1]:"));
    EXPECT_NE(login_from("127.0.0.1", "four"), nullptr);
}

} // namespace
