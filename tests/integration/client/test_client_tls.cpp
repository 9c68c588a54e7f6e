// The real client session over TLS against a TLS test server on 127.0.0.1: a pinned
// certificate logs in, an unknown one is asked about (accepted: pinned, saved and logged in;
// refused: no retry), a changed one and a server without TLS are refused with a message and
// nothing sent, never retried in the clear; a server that is down, closes or stays silent is
// said as such and tried again.
#include "client/session.h"
#include "client/session_tls.h"
#include "client/tls_rule.h"
#include "protocol/messages.h"
#include "tests/support/tls_test_cert.h"
#include "tests/unit/client/client_world.h"

#include "base/settings.h"

#include <string>

namespace cw
{
namespace
{

int saves = 0;
int askable = 1;

class SessionTls : public ClientWorld
{
  protected:
    void SetUp() override
    {
        ClientWorld::SetUp();
        ASSERT_TRUE(cert.ok);
        saves = 0;
        askable = 1;
        const SessionTlsHooks hooks = {[] { saves++; }, [] { return askable; }};
        session_tls_set_hooks(&hooks);
    }
    void TearDown() override
    {
        server.stop();
        ClientWorld::TearDown();
        session_tls_set_hooks(nullptr);
    }

    // The test server on 127.0.0.1, where TLS is off unless chosen: the tests choose it.
    void use_tls_server(const char *pin)
    {
        ASSERT_TRUE(server.start_tls(cert.cert, cert.key));
        use_server(server);
        setting_set_number(Setting::use_tls, 1);
        setting_set_text(Setting::tls_pin, pin);
    }

    std::string pin_of(const TestCert &c) const
    {
        char text[TLS_PIN_TEXT_SIZE];
        tls_pin_format(c.sha256, text, sizeof text);
        return text;
    }

    // Ticks until the session gave up the login (the user was told) or time runs out.
    bool until_logged_out()
    {
        return tick_until([] { return session_login_longitude() == SETTING_UNSET_COORDINATE; });
    }

    // A further stretch of ticks and session seconds: a refused server is not tried again.
    void no_retry()
    {
        size_t attempts = server.accepted.size();
        for (int i = 0; i < 8; i++) {
            clock_advance(3);
            tick_until([] { return false; }, 40);
        }
        EXPECT_EQ(server.accepted.size(), attempts);
        EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    }

    TestCert cert;
    TestServer server;
};

TEST_F(SessionTls, PinnedCertificateLogsInAndTheStatusShowsTheProtocol)
{
    use_tls_server(pin_of(cert).c_str());
    ASSERT_TRUE(log_in(server, 7));
    EXPECT_EQ(server.of(PROTOCOL_ID_VERSION_CHECK).size(), 1u);
    EXPECT_EQ(std::string(session_tls_status(session_connection())).rfind("TLS TLSv1.", 0), 0u)
        << session_tls_status(session_connection());
    EXPECT_TRUE(shell.message_boxes.empty());
    EXPECT_FALSE(session_tls_question()->open);
}

TEST_F(SessionTls, UnknownCertificateIsAskedAboutAndAcceptingPinsSavesAndLogsIn)
{
    use_tls_server("");
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    const TlsTrustQuestion *q = session_tls_question();
    ASSERT_TRUE(q->open);
    char shown[TLS_FINGERPRINT_DISPLAY_SIZE];
    tls_fingerprint_display(cert.sha256, shown, sizeof shown);
    EXPECT_STREQ(q->fingerprint, shown);
    EXPECT_STREQ(q->host, "127.0.0.1");
    EXPECT_EQ(q->port, server.port);
    EXPECT_TRUE(server.received.empty()); // nothing crossed before the answer
    EXPECT_STREQ(session_tls_status(session_connection()), "unknown certificate: asking");
    no_retry();

    session_tls_answer(1);
    EXPECT_FALSE(q->open);
    EXPECT_EQ(setting_text(Setting::tls_pin), pin_of(cert));
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == 1; }));
    ASSERT_TRUE(server.send(login_result(0, 9)));
    EXPECT_TRUE(tick_until([] { return session_state() == SESSION_LOGGED_IN; }));
    EXPECT_TRUE(shell.message_boxes.empty());
}

TEST_F(SessionTls, RefusingAnUnknownCertificatePinsNothingAndDoesNotRetry)
{
    use_tls_server("");
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    ASSERT_TRUE(session_tls_question()->open);
    session_tls_answer(0);
    EXPECT_FALSE(session_tls_question()->open);
    EXPECT_STREQ(setting_text(Setting::tls_pin), "");
    EXPECT_EQ(saves, 0);
    no_retry();
    EXPECT_TRUE(server.received.empty());
}

TEST_F(SessionTls, AcceptingAfterTheServerSettingChangedPinsNothing)
{
    use_tls_server("");
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    ASSERT_TRUE(session_tls_question()->open);
    setting_set_text(Setting::host, "localhost"); // the sheet named another server meanwhile
    session_tls_answer(1);
    EXPECT_FALSE(session_tls_question()->open);
    EXPECT_STREQ(setting_text(Setting::tls_pin), "");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(session_login_longitude(), SETTING_UNSET_COORDINATE);
}

TEST_F(SessionTls, WithoutAnyoneToAskAnUnknownCertificateIsRefusedWithItsFingerprint)
{
    askable = 0;
    use_tls_server("");
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    EXPECT_FALSE(session_tls_question()->open);
    ASSERT_EQ(shell.message_boxes.size(), 1u);
    char shown[TLS_FINGERPRINT_DISPLAY_SIZE];
    tls_fingerprint_display(cert.sha256, shown, sizeof shown);
    EXPECT_NE(shell.message_boxes[0].find(shown), std::string::npos) << shell.message_boxes[0];
    no_retry();
}

TEST_F(SessionTls, ChangedCertificateIsRefusedWithAWarningAndNeverRetried)
{
    TestCert other;
    ASSERT_TRUE(other.ok);
    use_tls_server(pin_of(other).c_str());
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    ASSERT_EQ(shell.message_boxes.size(), 1u);
    const std::string &box = shell.message_boxes[0];
    EXPECT_EQ(box.rfind("WARNING: the certificate of 127.0.0.1:", 0), 0u) << box;
    char pinned[TLS_FINGERPRINT_DISPLAY_SIZE], offered[TLS_FINGERPRINT_DISPLAY_SIZE];
    tls_fingerprint_display(other.sha256, pinned, sizeof pinned);
    tls_fingerprint_display(cert.sha256, offered, sizeof offered);
    EXPECT_NE(box.find(pinned), std::string::npos);
    EXPECT_NE(box.find(offered), std::string::npos);
    EXPECT_FALSE(session_tls_question()->open);
    EXPECT_EQ(setting_text(Setting::tls_pin), pin_of(other)); // the pin is kept as it was
    EXPECT_STREQ(session_tls_status(session_connection()), "certificate changed: refused");
    no_retry();
    EXPECT_TRUE(server.received.empty());
}

TEST_F(SessionTls, ServerWithoutTlsIsReportedAndNeverSpokenToInTheClear)
{
    server.greet = true; // a plain server: its first record is no TLS
    ASSERT_TRUE(server.start());
    use_server(server);
    setting_set_number(Setting::use_tls, 1);
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    ASSERT_EQ(shell.message_boxes.size(), 1u);
    EXPECT_NE(shell.message_boxes[0].find("does not offer TLS"), std::string::npos);
    EXPECT_EQ(shell.message_boxes[0].find("Use TLS"), std::string::npos) << "no advice to go plain";
    EXPECT_STREQ(session_tls_status(session_connection()), "server does not offer TLS");
    no_retry();
    EXPECT_TRUE(server.received.empty());
}

// A port where nothing listens (the server is down) and a listener that closes at once say
// nothing of TLS: each is said as it happened, as a plain attempt would say it, with no box
// and no advice, and the session tries again on its schedule; once a TLS server listens on
// that port the client logs in by itself at the next attempt.
TEST_F(SessionTls, AServerThatIsDownOrClosesIsToldAsSuchAndTheLoginFollowsItsReturn)
{
    const struct {
        const char *name;
        bool closes; // false: nothing listens
    } cases[] = {{"nothing listens", false}, {"closes at once", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shell.message_boxes.clear();
        server.stop();
        server = TestServer();
        server.refuse_connections = c.closes;
        ASSERT_TRUE(server.start());
        int port = server.port;
        if (!c.closes) server.stop(); // the port the server will come back on
        server.port = port;
        use_server(server);
        setting_set_number(Setting::use_tls, 1);
        setting_set_text(Setting::tls_pin, pin_of(cert).c_str());
        session_login_request();
        const std::string where = "127.0.0.1:" + std::to_string(port);
        // A reset may add the system's words after it.
        const std::string said =
            c.closes ? "the server " + where + " closed the connection before any TLS answer"
                     : "connection refused by " + where;
        ASSERT_TRUE(tick_until([&] { return std::string(session_problem()).rfind(said, 0) == 0; }))
            << session_problem();
        // Seen again on the next attempt: still said, still no box.
        int refused = server.refused;
        clock_advance(6);
        ASSERT_TRUE(tick_until([&] { return session_state() == SESSION_CONNECTING; }));
        tick_until([&] { return c.closes && server.refused > refused; }, 200);
        if (c.closes) {
            EXPECT_GT(server.refused, refused) << "tried again";
        }
        EXPECT_EQ(std::string(session_problem()).rfind(said, 0), 0u) << session_problem();
        EXPECT_TRUE(shell.message_boxes.empty());
        EXPECT_STREQ(session_tls_status(session_connection()), "");
        EXPECT_NE(session_login_longitude(), SETTING_UNSET_COORDINATE); // still wants to log in

        // The server comes back on its port; the next attempt, at most one step time-out and a
        // tick later, logs in over TLS.
        server.stop();
        server = TestServer();
        server.listen_port = port;
        ASSERT_TRUE(server.start_tls(cert.cert, cert.key));
        ASSERT_EQ(server.port, port);
        int64_t waited = 0;
        while (session_state() == SESSION_CONNECTING && waited <= SESSION_STEP_TIMEOUT + 1) {
            clock_advance(1);
            waited++;
            tick_until([&] { return session_state() != SESSION_CONNECTING; }, 100);
        }
        ASSERT_TRUE(tick_until([&] { return !server.of(PROTOCOL_ID_LOGIN).empty(); }))
            << "after " << waited << " s";
        EXPECT_LE(waited, SESSION_STEP_TIMEOUT + 1);
        ASSERT_TRUE(server.send(login_result(0, 5)));
        ASSERT_TRUE(tick_until([] { return session_state() == SESSION_LOGGED_IN; }));
        EXPECT_EQ(std::string(session_tls_status(session_connection())).rfind("TLS TLSv1.", 0), 0u);
        EXPECT_STREQ(session_problem(), "");
        session_logout();
    }
}

// A listener that takes the connection and never answers the hello says nothing of TLS: it is
// no answer, with no box and no advice, and the session tries again on its schedule.
TEST_F(SessionTls, SilentListenerIsNoAnswerAndIsTriedAgain)
{
    ASSERT_TRUE(server.start()); // a plain peer: the hello's first bytes read as a long record
    use_server(server);
    setting_set_number(Setting::use_tls, 1);
    session_login_request();
    const std::string said = "no answer from 127.0.0.1:" + std::to_string(server.port);
    // On the status line, from the TLS handshake's time-out or the session's own, whichever
    // ends the attempt first; seen in any pass until the next attempt starts afresh.
    bool seen = false;
    for (int i = 0; i < 8 && !seen; i++) {
        clock_advance(1);
        tick_until(
            [&] {
                return seen = said == session_tls_status(session_connection()) ||
                              said == session_problem();
            },
            20);
    }
    EXPECT_TRUE(seen) << session_tls_status(session_connection()) << " / " << session_problem();
    EXPECT_TRUE(shell.message_boxes.empty());
    EXPECT_NE(session_login_longitude(), SETTING_UNSET_COORDINATE); // still wants to log in
    size_t attempts = server.accepted.size();
    for (int i = 0; i < 8 && server.accepted.size() == attempts; i++) {
        clock_advance(3);
        tick_until([] { return false; }, 40);
    }
    EXPECT_GT(server.accepted.size(), attempts);
    EXPECT_TRUE(server.received.empty()); // nothing in the clear
}

TEST_F(SessionTls, MalformedPinIsRefusedBeforeAnyConnection)
{
    use_tls_server("not a fingerprint");
    session_login_request();
    ASSERT_TRUE(until_logged_out());
    ASSERT_EQ(shell.message_boxes.size(), 1u);
    EXPECT_NE(shell.message_boxes[0].find("not a SHA-256 fingerprint"), std::string::npos);
    EXPECT_TRUE(server.accepted.empty());
}

TEST_F(SessionTls, AutomaticChoiceTalksPlainToTheLoopback)
{
    ASSERT_TRUE(server.start());
    setting_set_number(Setting::use_tls, SETTING_TLS_AUTOMATIC);
    ASSERT_TRUE(log_in(server, 3));
    EXPECT_STREQ(session_tls_status(session_connection()), "");
}

} // namespace
} // namespace cw
