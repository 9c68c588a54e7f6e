// The command line of parvela-server.
#include "server/server_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Runs server_options_parse on made-up command lines and checks the result code, the parsed fields
// and the error text. Every test goes through this helper, which puts a program name in front,
// since the parser takes its arguments as main gets them, and lends it a zeroed 512-byte buffer
// for the message. The argument vector ends with the call, but the strings it points to belong to
// the caller, so the fields can still be compared afterwards. Accepted lines are checked field by
// field, refused ones by a fragment of their message.
int parse(std::vector<const char *> args, ServerOptions *o, std::string *error = nullptr)
{
    args.insert(args.begin(), "parvela-server");
    char text[512] = {0};
    int result = server_options_parse((int)args.size(), args.data(), o, text, (int)sizeof text);
    if (error != nullptr) *error = text;
    return result;
}

TEST(ServerOptions, Defaults)
{
    ServerOptions o;
    ASSERT_EQ(parse({}, &o), SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.listen_host, "127.0.0.1");
    EXPECT_EQ(o.listen_port, 40000);
    EXPECT_EQ(o.max_users, 1000);
    EXPECT_EQ(o.demo_users, 0);
    EXPECT_EQ(o.rate_per_second, 5);
    EXPECT_EQ(o.rate_burst, 20);
    // Only the presence of a default greeting is checked, so its wording can change without
    // touching this test.
    EXPECT_GT(o.motd_length, 0);
    EXPECT_EQ(o.verbose, 0);
    EXPECT_EQ(o.demo_interval_scale, 1.0);
}

TEST(ServerOptions, EveryOptionInBothForms)
{
    ServerOptions o;
    // One line mixes "--name value" with "--name=value", so a value taken from the wrong place
    // would shift the options after it.
    ASSERT_EQ(parse({"--listen", "10.1.2.3:4567", "--max-users=50", "--motd", "hi there",
                     "--demo-users", "12", "--cities=/x/c.txt", "--announce-password-file",
                     "/etc/pw", "--rate", "2", "--burst=3", "-v", "--demo-interval-scale", "0.05"},
                    &o),
              SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.listen_host, "10.1.2.3");
    EXPECT_EQ(o.listen_port, 4567);
    EXPECT_EQ(o.max_users, 50);
    EXPECT_STREQ(o.motd, "hi there");
    // The length counts the blank: "hi there" is 8.
    EXPECT_EQ(o.motd_length, 8);
    EXPECT_EQ(o.demo_users, 12);
    EXPECT_STREQ(o.cities_path, "/x/c.txt");
    EXPECT_STREQ(o.password_file, "/etc/pw");
    EXPECT_EQ(o.rate_per_second, 2);
    EXPECT_EQ(o.rate_burst, 3);
    EXPECT_EQ(o.verbose, 1);
    EXPECT_DOUBLE_EQ(o.demo_interval_scale, 0.05);
    // The upper end of the scale is still accepted: 100 passes here, while ClearErrors expects 101
    // to be refused.
    ASSERT_EQ(parse({"--demo-interval-scale=100"}, &o), SERVER_OPTIONS_RUN);
    EXPECT_EQ(o.demo_interval_scale, 100.0);
    EXPECT_EQ(o.login_rate, SERVER_DEFAULT_LOGIN_RATE);
    EXPECT_STREQ(o.tls_listen_host, "") << "no TLS port unless asked for";
    // These options have to come together: --no-plain and --allow-plain-announce are errors
    // without --tls-listen, which in turn needs both the certificate and the key.
    ASSERT_EQ(parse({"--tls-listen", "*:40443", "--tls-cert=/c.pem", "--tls-key", "/k.pem",
                     "--no-plain", "--allow-plain-announce", "--login-rate=0"},
                    &o),
              SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.tls_listen_host, "*");
    EXPECT_EQ(o.tls_listen_port, 40443);
    EXPECT_STREQ(o.tls_cert, "/c.pem");
    EXPECT_STREQ(o.tls_key, "/k.pem");
    EXPECT_EQ(o.no_plain, 1);
    EXPECT_EQ(o.allow_plain_announce, 1);
    // Zero is a valid login rate, unlike --rate, where ClearErrors expects 0 to be refused.
    EXPECT_EQ(o.login_rate, 0);
}

TEST(ServerOptions, Cluster)
{
    ServerOptions o;
    ASSERT_EQ(parse({}, &o), SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.cluster_urls, "");
    // Node id 0 stands for no cluster; it cannot be given by hand, as ClearErrors expects
    // --node-id 0 to fail.
    EXPECT_EQ(o.node_id, 0);
    ASSERT_EQ(parse({"--cluster", "nats://a:4222,nats://b:4222", "--node-id=7", "--world-users",
                     "900", "--cluster-credentials", "/etc/parvela/nats.creds"},
                    &o),
              SERVER_OPTIONS_RUN);
    // The list of servers stays one string, commas included; the parser does not split it.
    EXPECT_STREQ(o.cluster_urls, "nats://a:4222,nats://b:4222");
    EXPECT_EQ(o.node_id, 7);
    EXPECT_EQ(o.world_users, 900);
    EXPECT_STREQ(o.cluster_credentials, "/etc/parvela/nats.creds");
}

// Every interface only when asked: "*" for both families, 0.0.0.0 for IPv4, [::] for IPv6. An
// IPv6 address goes in brackets, which are left out of the host; brackets around anything
// else, or left open, are refused.
TEST(ServerOptions, AllInterfacesOnlyWhenAskedFor)
{
    // Each row gives the option's value and the host and port it must split into. Port 0 is
    // accepted here, both with a name and with a bracketed address.
    const struct {
        const char *value;
        const char *host;
        int32_t port;
    } cases[] = {
        {"*:40000", "*", 40000},
        {"0.0.0.0:1", "0.0.0.0", 1},
        {"[::]:40000", "::", 40000},
        {"[::1]:0", "::1", 0},
        {"[2001:db8::1]:40001", "2001:db8::1", 40001},
        {"localhost:0", "localhost", 0},
    };
    for (const auto &c : cases) {
        ServerOptions o;
        ASSERT_EQ(parse({"--listen", c.value}, &o), SERVER_OPTIONS_RUN) << c.value;
        EXPECT_STREQ(o.listen_host, c.host) << c.value;
        EXPECT_EQ(o.listen_port, c.port) << c.value;
    }
    // In turn: a bracket left open, one never opened, nothing inside, a name instead of an
    // address, and a good address without a port.
    for (const char *bad : {"[::1:40000", "::1]:40000", "[]:40000", "[localhost]:40000", "[::1]"}) {
        ServerOptions o;
        EXPECT_EQ(parse({"--listen", bad}, &o), SERVER_OPTIONS_ERROR) << bad;
    }
}

TEST(ServerOptions, EmptyMotdMeansNone)
{
    ServerOptions o;
    ASSERT_EQ(parse({"--motd", ""}, &o), SERVER_OPTIONS_RUN);
    // An empty value replaces the default greeting, whose length is above 0. ClearErrors expects
    // the opposite for --cities, where an empty value is refused.
    EXPECT_EQ(o.motd_length, 0);
}

TEST(ServerOptions, HelpVersionAndHashPassword)
{
    ServerOptions o;
    EXPECT_EQ(parse({"--help"}, &o), SERVER_OPTIONS_HELP);
    // Valid options before -h do not hide it: the result is HELP, not RUN.
    EXPECT_EQ(parse({"--max-users", "5", "-h"}, &o), SERVER_OPTIONS_HELP);
    EXPECT_EQ(parse({"--version"}, &o), SERVER_OPTIONS_VERSION);
    EXPECT_EQ(parse({"--hash-password"}, &o), SERVER_OPTIONS_HASH_PASSWORD);
    EXPECT_NE(std::string(server_usage()).find("--announce-password-file"), std::string::npos);
}

struct BadCase {
    std::vector<const char *> args;
    // A fragment the message must contain, so the rest of the wording is free to change.
    const char *says;
};

TEST(ServerOptions, ClearErrors)
{
    // Must outlive the table below, which keeps only the pointer from c_str().
    const std::string long_motd(129, 'm');
    // Numeric rows sit at or just past an edge where there is one, such as port 65536. The
    // --node-id range rows also pass --cluster, so that a missing partner cannot be what makes
    // them fail.
    const BadCase bad[] = {
        {{"--listen", "nohost"}, "--listen"},
        {{"--listen", ":40000"}, "--listen"},
        {{"--listen", "h:65536"}, "--listen"},
        {{"--listen", "h:-1"}, "--listen"},
        {{"--listen", "h:12x"}, "--listen"},
        {{"--max-users", "0"}, "--max-users"},
        {{"--max-users", "20001"}, "--max-users"},
        {{"--max-users", "ten"}, "--max-users"},
        {{"--demo-users", "201"}, "--demo-users"},
        {{"--rate", "0"}, "--rate"},
        {{"--demo-interval-scale", "0"}, "--demo-interval-scale"},
        {{"--demo-interval-scale", "0.001"}, "--demo-interval-scale"},
        {{"--demo-interval-scale", "101"}, "--demo-interval-scale"},
        {{"--demo-interval-scale", "nan"}, "--demo-interval-scale"},
        {{"--demo-interval-scale", "0.5x"}, "--demo-interval-scale"},
        {{"--motd", long_motd.c_str()}, "--motd"},
        {{"--cities", ""}, "--cities"},
        {{"--max-users"}, "needs a value"},
        {{"--frobnicate"}, "unknown option"},
        {{"stray"}, "unexpected argument"},
        {{"--announce-password", "secret"}, "command line"},
        {{"--announce-password=secret"}, "command line"},
        {{"--tls-listen", "h:1", "--tls-cert", "/c"}, "--tls-cert and --tls-key"},
        {{"--tls-key", "/k", "--tls-cert", "/c"}, "without --tls-listen"},
        {{"--no-plain"}, "--no-plain needs --tls-listen"},
        {{"--allow-plain-announce"}, "--allow-plain-announce needs --tls-listen"},
        {{"--tls-listen", "nohost"}, "--tls-listen"},
        {{"--login-rate", "-1"}, "--login-rate"},
        {{"--node-id", "0", "--cluster", "nats://h:4222"}, "--node-id"},
        {{"--node-id", "256", "--cluster", "nats://h:4222"}, "--node-id"},
        {{"--cluster", ""}, "--cluster"},
        {{"--cluster", "nats://h:4222"}, "go together"},
        {{"--node-id", "3"}, "go together"},
        {{"--world-users", "20001"}, "--world-users"},
        {{"--cluster-credentials", "nats.creds"}, "--cluster-credentials needs --cluster"},
        {{"--cluster-credentials", "", "--cluster", "nats://h:4222", "--node-id", "1"},
         "--cluster-credentials"},
    };
    for (const BadCase &c : bad) {
        ServerOptions o;
        std::string error;
        // EXPECT rather than ASSERT, so one wrong row does not keep the later ones from running.
        EXPECT_EQ(parse(c.args, &o, &error), SERVER_OPTIONS_ERROR) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Checked for every row, though only the two --announce-password rows pass this word. A
        // new row that uses it elsewhere would fail if its message quotes the value.
        EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is echoed: " << error;
    }
}

} // namespace
