// The real parvela-server program: its command line, serving engine clients, the announce
// password from the environment or a hash file, and a clean stop on SIGTERM and SIGINT.
#include "tests/integration/server/server_harness.h"
#include "tests/support/ipv6_loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Runs the built program as a child process and checks it from outside: its exit code, its output
// and what a client sees. ServerProcess spawns the child, drains its pipes and reaps it. Tests
// that need a serving program listen on port 0, read the real port from standard error and store
// it in the fixture's port before they call login(). Output is collected only while
// wait_for_port() or exited() runs, so out and err are complete only once exited() has returned
// true.
extern char **environ;

namespace
{

using namespace sh;

// One run of the program with its standard output and error caught.
struct ServerProcess {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1, in_fd = -1;
    std::string out, err;
    // The raw wait status, or -1 as long as the child has not been reaped; exited() and the
    // destructor both rely on that.
    int status = -1;

    // Returns whether the spawn worked. The pipe ends are stored in either case, so the destructor
    // closes them after a failed spawn too. An object is meant for one run: a second start would
    // overwrite the pid and descriptors of the first.
    bool start(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {})
    {
        int out_pipe[2], err_pipe[2], in_pipe[2];
        if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        std::vector<std::string> all = {PARVELA_SERVER_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of all, and envp below into those of env_text, so neither
        // vector may change between here and the spawn.
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        // A password variable in the environment of whoever runs the tests is left out, so a child
        // has one only if the test passes it in extra_env.
        for (char **e = environ; *e != nullptr; e++)
            if (strncmp(*e, PASSWORD_ENVIRONMENT "=", strlen(PASSWORD_ENVIRONMENT) + 1) != 0)
                env_text.push_back(*e);
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char *> envp;
        for (std::string &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] has to be a usable path to the program.
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies of these three ends as descriptors 0, 1 and 2; the parent
        // keeps only the ends it reads from or writes to.
        close(out_pipe[1]);
        close(err_pipe[1]);
        close(in_pipe[0]);
        out_fd = out_pipe[0];
        err_fd = err_pipe[0];
        in_fd = in_pipe[1];
        // Without this, read_available() would block as soon as a running child had nothing more
        // to say.
        fcntl(out_fd, F_SETFL, O_NONBLOCK);
        fcntl(err_fd, F_SETFL, O_NONBLOCK);
        return rc == 0;
    }
    // Takes what is in both pipes now and returns. Each loop ends when read() gives 0 at the end
    // of the stream or -1 when the pipe is empty for the moment.
    void read_available()
    {
        char buffer[4096];
        ssize_t n;
        while (out_fd >= 0 && (n = read(out_fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        while (err_fd >= 0 && (n = read(err_fd, buffer, sizeof buffer)) > 0)
            err.append(buffer, n);
    }
    // Can be used once per run, because it closes the input afterwards.
    void write_input(const std::string &text)
    {
        ssize_t n = write(in_fd, text.data(), text.size());
        (void)n;
        close(in_fd);
        in_fd = -1;
    }
    // The port from the "listening on 127.0.0.1:PORT" line (or another start of it), or 0
    // after 10 s.
    int wait_for_port(const std::string &start = "listening on 127.0.0.1:")
    {
        for (int i = 0; i < 1000; i++) {
            read_available();
            size_t at = err.find(start);
            // atoi stops at the first character that is not a digit, so the rest of the line, such
            // as " (at most", does no harm.
            if (at != std::string::npos) return atoi(err.c_str() + at + start.size());
            // A child that has ended will never listen, so the wait stops early; a caller sees 0
            // and can print err for the reason.
            if (exited(0)) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Waits up to about timeout_ms for the child to end and reaps it once, keeping the status, so
    // later calls return true at once. A timeout of 0 makes a single check without sleeping.
    bool exited(int timeout_ms)
    {
        if (status >= 0) return true;
        for (int waited = 0;; waited += 10) {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid) {
                status = s;
                // The child may have written its last lines just before it ended; they are still
                // in the pipes and are fetched here.
                read_available();
                return true;
            }
            if (waited >= timeout_ms) return false;
            // Draining while waiting keeps a talkative child from blocking on a full pipe, in
            // which case it would never exit.
            read_available();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    int exit_code() const
    {
        // Gives -1 for a child ended by a signal, so a crash cannot pass for an ordinary exit
        // code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A failed ASSERT leaves the test early; the child is then killed and reaped here, so it
    // neither outlives the test nor stays behind as a zombie.
    ~ServerProcess()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {out_fd, err_fd, in_fd})
            if (fd >= 0) close(fd);
    }
};

class ServerBinary : public ServerTest
{
};

// Each run has to end by itself. The expected codes are 0 for help and version, 2 for an option
// value that cannot be parsed, and 1 when the options are well formed but the program cannot start
// with them.
TEST_F(ServerBinary, CommandLine)
{
    ServerProcess help;
    ASSERT_TRUE(help.start({"--help"}));
    ASSERT_TRUE(help.exited(10000));
    EXPECT_EQ(help.exit_code(), 0);
    EXPECT_NE(help.out.find("--listen HOST:PORT"), std::string::npos);
    EXPECT_NE(help.out.find("PARVELA_ANNOUNCE_PASSWORD"), std::string::npos);

    ServerProcess version;
    ASSERT_TRUE(version.start({"--version"}));
    ASSERT_TRUE(version.exited(10000));
    EXPECT_EQ(version.exit_code(), 0);
    EXPECT_NE(version.out.find("(protocol 10001, stamp 0x1344A459)"), std::string::npos);

    ServerProcess bad;
    ASSERT_TRUE(bad.start({"--max-users", "many"}));
    ASSERT_TRUE(bad.exited(10000));
    EXPECT_EQ(bad.exit_code(), 2);
    EXPECT_NE(bad.err.find("bad value for --max-users"), std::string::npos);

    ServerProcess typo;
    // Names under .invalid are reserved and never resolve, so this fails on any machine with a
    // proper resolver.
    ASSERT_TRUE(typo.start({"--listen", "no-such-host.invalid:0"}));
    ASSERT_TRUE(typo.exited(10000));
    EXPECT_EQ(typo.exit_code(), 1) << "a name that does not resolve must not mean every interface";
    // With the resolver's own reason, whatever the machine's resolver says.
    EXPECT_NE(typo.err.find("cannot resolve the listen address no-such-host.invalid ("),
              std::string::npos)
        << typo.err;

    ServerProcess no_cities;
    ASSERT_TRUE(no_cities.start({"--demo-users", "3", "--cities", "/nonexistent/cities.txt"}));
    ASSERT_TRUE(no_cities.exited(10000));
    EXPECT_EQ(no_cities.exit_code(), 1);
    EXPECT_NE(no_cities.err.find("cannot read the city list /nonexistent/cities.txt"),
              std::string::npos);
}

TEST_F(ServerBinary, ServesAClientWithDemoUsersAndStopsOnSigterm)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({"--listen", "127.0.0.1:0", "--demo-users", "3", "--motd", "hi!"}));
    port = server.wait_for_port();
    ASSERT_GT(port, 0) << server.err;
    Client *c = login("traveller", 2352200, 48856600);
    ASSERT_NE(c, nullptr) << server.err;
    // Four joins are the three demo users and the client itself; the single system text is the
    // message given with --motd.
    ASSERT_TRUE(pump_until([c] {
        return c->count(PROTOCOL_ID_USER_JOINED) == 4 && c->count(PROTOCOL_ID_SYSTEM_TEXT) == 1 &&
               c->count(PROTOCOL_ID_VERSION_REPLY) == 1;
    }));
    EXPECT_STREQ(c->of(PROTOCOL_ID_SYSTEM_TEXT)[0]->system_text.text, "hi!");
    EXPECT_EQ(c->protocol_errors, 0);
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    ASSERT_TRUE(server.exited(5000));
    EXPECT_EQ(server.exit_code(), 0);
    // The demo users were there first, so the client gets the fourth id.
    EXPECT_NE(server.err.find("login user 4 \"traveller\""), std::string::npos) << server.err;
    EXPECT_NE(server.err.find("stopping on signal 15"), std::string::npos);
    EXPECT_TRUE(pump_until([c] { return !c->open(); }));
}

// IPv6 when asked for: [::1] alone, or '*' for both families on one port, each peer in the log
// as what it is.
TEST_F(ServerBinary, ListensOnIpv6AndOnBothFamiliesWhenAsked)
{
    NEED_IPV6();
    const struct {
        const char *listen;
        const char *line; // the start of the listening line, up to the port
        const char *suffix;
        std::vector<const char *> from;
    } cases[] = {
        {"[::1]:0", "listening on [::1]:", " (at most", {"::1"}},
        {"*:0", "listening on *:", " (all interfaces, IPv4 and IPv6)", {"::1", "127.0.0.1"}},
    };
    for (const auto &c : cases) {
        ServerProcess server;
        ASSERT_TRUE(server.start({"--listen", c.listen}));
        port = server.wait_for_port(c.line);
        ASSERT_GT(port, 0) << server.err;
        // The whole line is put together from its parts: for port 40001 the first case looks for
        // "listening on [::1]:40001 (at most".
        EXPECT_NE(server.err.find(c.line + std::to_string(port) + c.suffix), std::string::npos)
            << server.err;
        for (const char *host : c.from) {
            connect_host = host;
            std::string nickname = std::string("from ") + host;
            ASSERT_NE(login(nickname.c_str()), nullptr) << host << server.err;
        }
        ASSERT_EQ(kill(server.pid, SIGTERM), 0);
        ASSERT_TRUE(server.exited(5000));
        EXPECT_NE(server.err.find("connect from [::1]:"), std::string::npos) << server.err;
        bool ipv4 = c.from.size() > 1;
        EXPECT_EQ(server.err.find("connect from 127.0.0.1:") != std::string::npos, ipv4);
    }
}

TEST_F(ServerBinary, AnnouncePasswordFromTheEnvironmentStaysSecret)
{
    const std::string secret = "Zq9-only-in-the-env";
    ServerProcess server;
    // The adjacent literals join first, giving "NAME=" as one literal, to which the secret is then
    // added.
    ASSERT_TRUE(server.start({"--listen", "127.0.0.1:0"}, {PASSWORD_ENVIRONMENT "=" + secret}));
    port = server.wait_for_port();
    ASSERT_GT(port, 0) << server.err;
    // The program wiped the variable: not even /proc shows it.
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/environ", (int)server.pid);
    // This file shows the memory where the environment was placed at program start, so unsetenv
    // alone would leave the secret visible; the bytes themselves must be overwritten. It is read
    // after the port is known, when the start-up is over.
    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::string environment;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        environment.append(buffer, n);
    fclose(f);
    EXPECT_EQ(environment.find(secret), std::string::npos);
    Client *c = login("admin");
    ASSERT_NE(c, nullptr);
    // The password must still work after the wipe, which shows that the program took it in before
    // erasing it.
    ASSERT_GT(protocol_send_announce(c->conn, secret.data(), (int)secret.size(), "maintenance", 11,
                                     255, 255, 0),
              0);
    ASSERT_TRUE(pump_until([c] {
        for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
            if (strcmp(m->system_text.text, "maintenance") == 0) return true;
        return false;
    }));
    ASSERT_EQ(kill(server.pid, SIGINT), 0);
    ASSERT_TRUE(server.exited(5000));
    EXPECT_EQ(server.exit_code(), 0);
    EXPECT_NE(server.err.find("announcements on"), std::string::npos);
    EXPECT_EQ(server.err.find(secret), std::string::npos);
    EXPECT_NE(server.err.find("stopping on signal 2"), std::string::npos);
}

TEST_F(ServerBinary, AnnouncePasswordFromAHashFile)
{
    ServerProcess hasher;
    ASSERT_TRUE(hasher.start({"--hash-password"}));
    // The newline must not become part of the password: the client below logs its announcement
    // with the 11 characters of "from-a-file" alone.
    hasher.write_input("from-a-file\n");
    ASSERT_TRUE(hasher.exited(10000));
    ASSERT_EQ(hasher.exit_code(), 0) << hasher.err;
    // rfind with position 0 matches only at the very start, so nothing may be printed in front of
    // the hash.
    ASSERT_EQ(hasher.out.rfind("pbkdf2-sha256$", 0), 0u) << hasher.out;
    EXPECT_EQ(hasher.out.find("from-a-file"), std::string::npos);
    char path[128];
    snprintf(path, sizeof path, "/tmp/parvela-server-hash-%d", (int)getpid());
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fputs(hasher.out.c_str(), f);
    fclose(f);
    chmod(path, 0600);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--listen", "127.0.0.1:0", "--announce-password-file", path}));
    port = server.wait_for_port();
    // The file is removed before the port is checked, so it also goes away when the server failed
    // to start. The announcement below then has to work without it.
    unlink(path);
    ASSERT_GT(port, 0) << server.err;
    Client *c = login("admin");
    ASSERT_NE(c, nullptr);
    ASSERT_GT(protocol_send_announce(c->conn, "wrong", 5, "no", 2, 255, 255, 0), 0);
    // Both announcements go out on one connection without a wait between them. They are handled in
    // order, so once "yes" is back, "no" has already been decided and its absence below means it
    // was refused.
    ASSERT_GT(protocol_send_announce(c->conn, "from-a-file", 11, "yes", 3, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([c] {
        for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
            if (strcmp(m->system_text.text, "yes") == 0) return true;
        return false;
    }));
    for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
        EXPECT_STRNE(m->system_text.text, "no");
    kill(server.pid, SIGTERM);
    ASSERT_TRUE(server.exited(5000));
    EXPECT_EQ(server.exit_code(), 0);
}

} // namespace
