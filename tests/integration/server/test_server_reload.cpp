// The server as an operator runs it: bans at login and at a reload, a reload that applies
// what may change without dropping anyone (a renewed certificate for new handshakes only),
// keeps the rest for a restart and changes nothing when a file is bad, and the metrics that
// count all of it.
#include "server/ban_list.h"
#include "server/login_check.h"
#include "server/server_log.h"
#include "server/server_metrics.h"
#include "server/server_reload.h"
#include "server/server_session.h"
#include "tests/integration/server/server_harness.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_test_cert.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string.h>
#include <string>
#include <sys/stat.h>

namespace
{

using namespace sh;

// Runs a real server and clients in one process, edits its files or a copy of its options, and
// reloads. Each test starts the server, logs clients in, calls reload() and then checks three
// things: the returned number, the log lines, and what the clients saw or whether they are still
// open. A positive result is the number of settings applied, 0 means nothing changed, and -1 means
// the reload was refused with the running options kept. Client events arrive only while the
// harness is pumped, so checks on them come after closed(), settle() or pump_until().
class ServerReload : public ServerTest
{
  protected:
    TempFolder dir{"reload"};
    // Returns by value, so a test edits its own copy and the running options change only through
    // server_reload().
    ServerOptions running_copy()
    {
        return *server_running_options();
    }
    // The stream is a temporary that dies at the end of the statement, so the text is flushed and
    // the file closed before the server reads it. An existing file is truncated, not appended to.
    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir.file(name)) << text;
    }
    // A reload with the options changed as the test says; its result, the error in *error.
    int reload(const std::function<void(ServerOptions *)> &change, std::string *error = nullptr)
    {
        // Starting from the running options means a change function that does nothing still tests
        // something: whether the files on disk differ from what the server holds.
        ServerOptions fresh = running_copy();
        change(&fresh);
        // Zeroed so that *error becomes an empty string when the reload writes no message.
        char text[512] = {0};
        int result = server_reload(&fresh, text, (int)sizeof text);
        if (error != nullptr) *error = text;
        return result;
    }
    // A login that may be refused: the client with its LoginResult.
    Client *attempt(const char *nickname)
    {
        return attempt_login(nickname, 0, 0, 1, 2, 3);
    }
    // Returns false if the connection is still open when pumping gives up, so a test can expect it
    // directly.
    bool closed(Client *c)
    {
        return pump_until([&] { return !c->open(); });
    }
    // Matches a part of the text, so a caller can leave out what surrounds it. Returning a count
    // lets tests demand exactly one notice and catch a doubled one.
    int system_texts_saying(const Client *c, const char *text)
    {
        int n = 0;
        for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
            if (strstr(m->system_text.text, text) != nullptr) n++;
        return n;
    }
};

TEST_F(ServerReload, BannedLoginsAreRefusedWithTheirReason)
{
    write("bans", "nick spam* flooding\naddress 10.0.0.0/8 not us\n");
    start_server([&](ServerConfig *c) { strcpy(c->options.ban_file, dir.file("bans").c_str()); });
    Client *spammer = attempt("SpamKing");
    ASSERT_NE(spammer, nullptr);
    EXPECT_EQ(spammer->login_result, LOGIN_BANNED);
    EXPECT_TRUE(closed(spammer));
    // The reason is looked up after the close: it must have been delivered before the connection
    // ended, and the client keeps the messages it received.
    EXPECT_EQ(system_texts_saying(spammer, "Banned from this server: flooding"), 1);
    EXPECT_TRUE(log_has("refused login \"SpamKing\" from 127.0.0.1:"));
    EXPECT_TRUE(log_has(": banned (flooding, line 1 of the ban file)"));
    Client *fine = login("alice");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->login_result, LOGIN_OK) << "an address outside the range logs in";
    // Counts the one refusal; alice's accepted login must leave it alone.
    EXPECT_EQ(server_counters.refusals[REFUSAL_BANNED], 1u);

    // A bad ban file stops the start, naming the line.
    server_stop();
    write("bans", "nick ok\naddress 300.1.1.1\n");
    ServerConfig config = {};
    server_options_defaults(&config.options);
    strcpy(config.options.listen_host, "127.0.0.1");
    // Port 0 lets the system choose a free port, so runs do not collide.
    config.options.listen_port = 0;
    strcpy(config.options.ban_file, dir.file("bans").c_str());
    char error[256] = {0};
    EXPECT_EQ(server_start(&config, error, (int)sizeof error), -1);
    EXPECT_NE(strstr(error, "bans line 2: not an address"), nullptr) << error;
}

TEST_F(ServerReload, ANewBanClosesWhomItNamesAndNobodyElse)
{
    // A file with only a comment is a valid list of 0 bans, which is the "was 0" in the log line
    // checked below.
    write("bans", "# none yet\n");
    start_server([&](ServerConfig *c) { strcpy(c->options.ban_file, dir.file("bans").c_str()); });
    Client *bob = login("bob");
    Client *carol = login("carol");
    ASSERT_TRUE(bob && carol && bob->login_result == LOGIN_OK && carol->login_result == LOGIN_OK);
    settle();
    write("bans", "nick BOB annoying\n");
    // The one change is the ban list: the options are untouched, but the file is read again. BOB
    // in the file has to match the user bob who is already logged in.
    EXPECT_EQ(reload([](ServerOptions *) {}), 1);
    EXPECT_TRUE(closed(bob));
    settle();
    EXPECT_TRUE(carol->open());
    EXPECT_EQ(system_texts_saying(bob, "Banned from this server: annoying"), 1);
    EXPECT_TRUE(log_has("reload: ban file "));
    EXPECT_TRUE(log_has("bans: 1 bans (was 0)"));
    EXPECT_TRUE(log_has("ban: closing user"));
    EXPECT_TRUE(log_has("\"bob\" from 127.0.0.1:"));
    // carol was told that bob left.
    int faults = 0;
    std::vector<uint32_t> seen = view_of(carol, &faults);
    EXPECT_EQ(faults, 0);
    // Two users were logged in and one was closed, so one is left in the view.
    EXPECT_EQ(seen.size(), 1u);
    // The same list again changes nothing and closes nobody.
    EXPECT_EQ(reload([](ServerOptions *) {}), 0);
    // No ban file any more: the bans are lifted.
    EXPECT_EQ(reload([](ServerOptions *o) { o->ban_file[0] = '\0'; }), 1);
    EXPECT_TRUE(log_has("reload: no ban file any more; 1 bans lifted"));
    Client *again = login("bob");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->login_result, LOGIN_OK);
}

TEST_F(ServerReload, LiveOptionsApplyTheRestWaitsForARestart)
{
    start_server();
    Client *early = login("early");
    ASSERT_NE(early, nullptr);
    settle();
    int old_port = server_port();
    // Six options differ but the result is 4: motd, rate, burst and verbose apply at once, while
    // max_users and listen_port only produce warnings.
    EXPECT_EQ(reload([](ServerOptions *o) {
                  strcpy(o->motd, "New greeting");
                  // The length is stored beside the text, so both have to change together.
                  o->motd_length = (int32_t)strlen(o->motd);
                  o->rate_per_second = 1;
                  o->rate_burst = 1;
                  o->max_users = 5;
                  o->listen_port = 1;
                  o->verbose = 1;
              }),
              4);
    EXPECT_TRUE(log_has("reload: motd \"New greeting\" (was \"Welcome to Parvela."));
    EXPECT_TRUE(log_has("reload: rate 1 (was 5)"));
    EXPECT_TRUE(log_has("reload: burst 1 (was 20)"));
    EXPECT_TRUE(log_has("reload: verbose on (was off)"));
    EXPECT_TRUE(log_has("warning: reload: max-users 5 needs a restart; 100 stays until then"));
    EXPECT_TRUE(log_has("warning: reload: listen 127.0.0.1:1 needs a restart; 127.0.0.1:0 stays"));
    EXPECT_EQ(server_running_options()->max_users, 100);
    EXPECT_EQ(server_port(), old_port);
    EXPECT_TRUE(early->open()) << "nobody is dropped";
    // The new rate holds for the session that was there before: one text, then the bucket
    // is empty.
    Client *late = login("late");
    ASSERT_NE(late, nullptr);
    settle();
    EXPECT_EQ(system_texts_saying(late, "New greeting"), 1);
    // With a burst of 1, the first of the three texts takes the only token and the other two are
    // left out, giving one delivery and at least two in the counter. Each send still succeeds on
    // the client, because the limit is the server's.
    for (int i = 0; i < 3; i++)
        ASSERT_GT(protocol_send_text(early->conn, late->user_id, "hi", 2), 0);
    settle();
    EXPECT_EQ(late->count(PROTOCOL_ID_TEXT_FROM), 1);
    EXPECT_GE(server_counters.texts_left_out, 2u);
    // The reload above switched verbose logging on; it is switched off again so that it does not
    // carry over into later tests.
    server_log_set_verbose(0);
}

// The password file is read again at every reload; the same hash line is no change.
TEST_F(ServerReload, TheAnnouncePasswordFileIsReadAgain)
{
    auto hash_line = [](const char *password) {
        PasswordHash h;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The minimum iteration count keeps hashing quick.
        EXPECT_EQ(password_hash_make(&h, password, (int)strlen(password), PASSWORD_MIN_ITERATIONS),
                  0);
        char text[PASSWORD_HASH_TEXT_MAX];
        password_hash_format(&h, text, (int)sizeof text);
        return std::string(text) + "\n";
    };
    write("password", hash_line("first"));
    // Only the owner may read or write the file. The later rewrite truncates this same file, so
    // the mode stays as set here.
    chmod(dir.file("password").c_str(), 0600);
    start_server([&](ServerConfig *c) {
        strcpy(c->options.password_file, dir.file("password").c_str());
        char error[256];
        // The hash is loaded into the config before the start, so the first reload has something
        // to compare with. A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_EQ(password_load(&c->announce, c->options.password_file, error, (int)sizeof error),
                  1);
    });
    Client *op = login("operator");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(reload([](ServerOptions *) {}), 0) << "the same hash line";
    write("password", hash_line("second"));
    EXPECT_EQ(reload([](ServerOptions *) {}), 1);
    EXPECT_TRUE(
        log_has("reload: announce password from " + dir.file("password") + " (announcements on)"));
    // The session from before the reload must be judged by the new hash: "first" now counts as
    // wrong attempt 1 of 5. Waiting for that log line before the next send keeps the two outcomes
    // apart, and shows that one failure does not block the right password.
    ASSERT_GT(protocol_send_announce(op->conn, "first", 5, "old", 3, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] { return log_has("wrong password (1 of 5)"); }));
    ASSERT_GT(protocol_send_announce(op->conn, "second", 6, "new", 3, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] { return log_has("announce by user"); }));
}

TEST_F(ServerReload, ABadFileChangesNothing)
{
    write("bans", "nick ok\n");
    start_server([&](ServerConfig *c) { strcpy(c->options.ban_file, dir.file("bans").c_str()); });
    write("bans", "nick ok\nnick\n");
    std::string error;
    // A valid motd travels with the bad ban file: if options were applied before all files were
    // checked, the motd would already have changed.
    EXPECT_EQ(reload(
                  [](ServerOptions *o) {
                      strcpy(o->motd, "never");
                      o->motd_length = 5;
                  },
                  &error),
              -1);
    EXPECT_NE(error.find("bans line 2"), std::string::npos) << error;
    EXPECT_STREQ(server_running_options()->motd, SERVER_DEFAULT_MOTD);
    EXPECT_EQ(server_state.bans.count, 1);
    // The ban file is made valid again so that the next failure can only come from the missing
    // password file.
    write("bans", "nick ok\n");
    EXPECT_EQ(reload(
                  [&](ServerOptions *o) {
                      strcpy(o->motd, "never");
                      strcpy(o->password_file, dir.file("missing").c_str());
                  },
                  &error),
              -1);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_STREQ(server_running_options()->motd, SERVER_DEFAULT_MOTD);
    EXPECT_EQ(reload([](ServerOptions *o) { strcpy(o->tls_cert, "/c.pem"); }, &error), -1);
    EXPECT_NE(error.find("without --tls-listen"), std::string::npos) << error;
}

// A renewed certificate: the session made before keeps its TLS stream, a new handshake gets
// the new certificate; a key that does not fit keeps the old pair.
TEST_F(ServerReload, ARenewedCertificateServesNewHandshakesOnly)
{
    static TestCert first, renewed;
    ASSERT_TRUE(first.ok && renewed.ok);
    start_server([&](ServerConfig *c) {
        strcpy(c->options.tls_listen_host, "127.0.0.1");
        c->options.tls_listen_port = 0;
        strcpy(c->options.tls_cert, first.cert.c_str());
        strcpy(c->options.tls_key, first.key.c_str());
    });
    connect_over_tls = true;
    Client *before = login("before");
    ASSERT_NE(before, nullptr);
    qel_tls_info_t info = {};
    ASSERT_EQ(qel_conn_tls_info(before->conn.conn, before->conn.serial, &info), 0);
    EXPECT_EQ(memcmp(info.peer_sha256, first.sha256, 32), 0);

    std::string error;
    // The new certificate with the old key is a mismatched pair. It must be refused before the
    // running pair is replaced.
    EXPECT_EQ(reload(
                  [&](ServerOptions *o) {
                      strcpy(o->tls_cert, renewed.cert.c_str());
                      strcpy(o->tls_key, first.key.c_str());
                  },
                  &error),
              -1)
        << "a key of another certificate";
    EXPECT_NE(error.find("cannot use the TLS certificate"), std::string::npos) << error;
    // Certificate and key are two options but one change, hence 1.
    EXPECT_EQ(reload([&](ServerOptions *o) {
                  strcpy(o->tls_cert, renewed.cert.c_str());
                  strcpy(o->tls_key, renewed.key.c_str());
              }),
              1);
    EXPECT_TRUE(log_has("reload: TLS certificate " + renewed.cert + " (sha256 "));
    Client *after = login("after");
    ASSERT_NE(after, nullptr);
    connect_over_tls = false;
    ASSERT_EQ(qel_conn_tls_info(after->conn.conn, after->conn.serial, &info), 0);
    EXPECT_EQ(memcmp(info.peer_sha256, renewed.sha256, 32), 0);
    // The first session still works: a text crosses it.
    ASSERT_GT(protocol_send_text(after->conn, before->user_id, "still here", 10), 0);
    ASSERT_TRUE(pump_until([&] { return before->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    EXPECT_TRUE(before->open());
    // Two handshakes for two clients, and both connections are still counted as open: the reload
    // neither repeated a handshake nor closed a session.
    EXPECT_EQ(server_counters.tls_handshakes, 2u);
    EXPECT_EQ(server_counters.connections[0][1], 2);
}

// The figures count what happened, and the text is the exposition format line by line.
TEST_F(ServerReload, MetricsCountWhatHappened)
{
    start_server();
    Client *a = login("ann");
    Client *b = login("ben");
    ASSERT_TRUE(a && b);
    // The hex escape ends at the n, which is no hex digit, so the name starts with the control
    // character 1 and is refused for its nickname.
    Client *bad = attempt("\x01nick");
    ASSERT_NE(bad, nullptr);
    settle();
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "hello", 5), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    clock_advance_ms(2 * SERVER_FLIGHT_HOLD_MS); // the sender's own flight leaves its hold
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1; }));
    char text[METRICS_TEXT_MAX];
    int length = server_metrics_render(text, (int)sizeof text);
    ASSERT_GT(length, 0);
    std::map<std::string, double> values;
    std::istringstream lines(std::string(text, (size_t)length));
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        if (line[0] == '#') {
            EXPECT_TRUE(line.rfind("# HELP parvela_", 0) == 0 ||
                        line.rfind("# TYPE parvela_", 0) == 0)
                << line;
            continue;
        }
        // Splits at the last space, so the labels stay in the key: "parvela_users_online 2" gives
        // the key parvela_users_online and the value 2.
        size_t space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        values[line.substr(0, space)] = atof(line.c_str() + space + 1);
    }
    EXPECT_EQ(values["parvela_users_online"], 2);
    EXPECT_EQ(values["parvela_logins_total"], 2);
    EXPECT_EQ(values["parvela_login_refusals_total{reason=\"nickname\"}"], 1);
    EXPECT_EQ(values["parvela_texts_sent_total"], 1);
    EXPECT_GE(values["parvela_flights_sent_total"], 1);
    EXPECT_GE(values["parvela_records_received_total"], 6); // 3 x (VersionCheck, Login), SendText
    EXPECT_GT(values["parvela_record_bytes_sent_total"], 0);
    // Three clients connected, but the refused one is gone; this is a gauge of open connections,
    // not a total.
    EXPECT_EQ(values["parvela_connections{family=\"ipv4\",transport=\"plain\"}"], 2);
    EXPECT_EQ(values["parvela_cluster_enabled"], 0);
    // Only the presence of the bucket is checked, since its value depends on how long the
    // heartbeats took.
    EXPECT_EQ(values.count("parvela_heartbeat_cpu_seconds_bucket{le=\"+Inf\"}"), 1u);
    // A closed session leaves the gauges.
    qel_conn_close(a->conn.conn, a->conn.serial);
    settle();
    length = server_metrics_render(text, (int)sizeof text);
    // The newlines pin the match to a whole line, so neither a longer metric name nor a value such
    // as 10 can pass for it.
    EXPECT_NE(strstr(text, "\nparvela_users_online 1\n"), nullptr);
    EXPECT_NE(strstr(text, "parvela_connections{family=\"ipv4\",transport=\"plain\"} 1\n"),
              nullptr);
}

} // namespace
