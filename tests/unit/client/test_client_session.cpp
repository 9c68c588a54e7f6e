// The session on a real loopback connection with an injected clock: the login request, the
// states and their time-outs, the keep-alive, a failed login, logout while connecting, and
// the senders' limits.
#include "tests/unit/client/client_world.h"

#include "client/message_send.h"
#include "client/session.h"

#include "app/menu_state.h"
#include "base/settings.h"
#include "resources/resource_ids.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Runs the session against a listening context on the loopback interface, so records and closes
// pass through real connections while time is moved by hand. session_login_request notes the
// wanted login, and the ticks then lead from Connecting through Established and AttemptLogin to
// LoggedIn. Time-outs follow the injected clock, but network events need further ticks, so the
// tests jump with clock_advance and wait with tick_until. The server starts before the client
// connects and stops after the client's network.
class Session : public cw::ClientWorld
{
  protected:
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        session_stop_network(); // before the server, so no close notice reaches a dead record
        server.stop();
        cw::ClientWorld::TearDown();
    }
    // A few ticks without moving the clock.
    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            session_tick();
    }
    bool login_grayed()
    {
        return menu_item_grayed(main_menu_state(), IDM_LOGIN) != 0;
    }
    cw::TestServer server;
};

TEST_F(Session, WithoutAHomeCoordinateLoginAsksForItAndSendsNothing)
{
    use_server(server);
    setting_set_number(Setting::latitude, SETTING_UNSET_COORDINATE);
    session_login_request();
    ASSERT_EQ(shell.message_boxes.size(), 1u);
    EXPECT_EQ(shell.message_boxes[0], "Please input the latitude and longitude in which you live.");
    EXPECT_EQ(shell.sheet_opens, 1);
    EXPECT_EQ(session_login_longitude(), SETTING_UNSET_COORDINATE);
    ticks(20);
    clock_advance(10);
    ticks(20);
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    EXPECT_TRUE(server.accepted.empty());
}

// Follows one login from request to keep-alive. The keep-alive is another VersionCheck, so it
// shows up as a rising count of that command: still 1 at 120 seconds, 2 at 121.
TEST_F(Session, ConnectsLogsInAndSendsTheKeepAliveAfterMoreThan120Seconds)
{
    use_server(server, "alice");
    session_login_request();
    EXPECT_EQ(session_login_longitude(), 139700000);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    EXPECT_TRUE(login_grayed()); // the menu follows as soon as the attempt starts
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ESTABLISHED; }));
    session_tick();
    EXPECT_EQ(session_state(), SESSION_ATTEMPT_LOGIN);
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == 1; }));
    ASSERT_EQ(server.of(PROTOCOL_ID_VERSION_CHECK).size(), 1u);
    EXPECT_EQ(server.received[0].substr(0, 12),
              std::string("\0\0\0\x01\0\0\x27\x11\x13\x44\xA4\x59", 12)); // VersionCheck first
    // Integers travel with the high byte first: 08 53 A7 20 is 139700000, the longitude noted at
    // the request. The literal is split after \x05 because the "a" of "alice" would be read as
    // another hex digit.
    EXPECT_EQ(server.received[1], std::string("\0\0\0\x0A\x05"
                                              "alice\x08\x53\xA7\x20\x02\x1F\x36\x80\xFF\xFF\xFF",
                                              21));

    const int64_t login_at = session_now(); // the clock stands still until the LoginResult
    ASSERT_TRUE(server.send(cw::login_result(0, 42)));
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_LOGGED_IN; }));
    EXPECT_EQ(session_own_user_id(), 42u);
    clock_set(login_at + 120);
    ticks(30);
    EXPECT_EQ(server.of(PROTOCOL_ID_VERSION_CHECK).size(), 1u); // 120 s: not yet
    clock_set(login_at + 121);
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_VERSION_CHECK).size() == 2; }));
    EXPECT_EQ(session_state(), SESSION_LOGGED_IN);
}

// Connecting still holds at 5 seconds and is over at 6. The expiry and the next attempt take one
// tick each, and no new request is needed because the login is still wanted.
TEST_F(Session, EachWaitingStateTimesOutAndTheNextAttemptFollows)
{
    use_server(server);
    // Stopping the server after use_server leaves the settings pointing at a port where nothing
    // listens.
    server.stop(); // nobody listens: Connecting expires
    session_login_request();
    session_tick();
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    ticks(20);
    clock_advance(5);
    ticks(5);
    EXPECT_EQ(session_state(), SESSION_CONNECTING);
    clock_advance(1);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_CONNECTING); // the next attempt at once

    // A server that never answers the login: AttemptLogin expires, the connection is closed.
    ASSERT_TRUE(server.start());
    // The settings must name the restarted server before the clock lets the pending attempt
    // expire, so that the following attempt goes to it.
    use_server(server);
    clock_advance(6);
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ATTEMPT_LOGIN; }));
    ticks(10);
    clock_advance(6);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    ASSERT_TRUE(tick_until([&] { return !server.closes.empty(); }));
    EXPECT_EQ(server.closes[0], QEL_CLOSE_EOF);
}

// A bare listener on 127.0.0.1 that takes every connection and never reads or answers (a hung
// server): not the test server, which at least reads what it is sent.
struct MuteListener {
    int fd = -1, port = 0;
    std::vector<int> taken;
    bool open()
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return false;
        port = ntohs(sa.sin_port);
        return true;
    }
    size_t take()
    {
        for (int c; (c = accept(fd, nullptr, nullptr)) >= 0;)
            taken.push_back(c);
        return taken.size();
    }
    ~MuteListener()
    {
        for (int c : taken)
            close(c);
        if (fd >= 0) close(fd);
    }
};

// Against a listener that accepts and never answers the attempt does not hang in AttemptLogin:
// after its time-out (6 s on the session's clock) the status line says no answer came from
// that address, and the session tries again by itself.
TEST_F(Session, AMuteListenerIsNoAnswerAfterTheTimeOutAndIsTriedAgain)
{
    MuteListener mute;
    ASSERT_TRUE(mute.open());
    use_server(server);
    setting_set_number(Setting::port, mute.port);
    const std::string said = "no answer to the login from 127.0.0.1:" + std::to_string(mute.port);
    session_login_request();
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ATTEMPT_LOGIN; }));
    ASSERT_TRUE(tick_until([&] { return mute.take() == 1; }));
    clock_advance(5);
    ticks(20);
    EXPECT_EQ(session_state(), SESSION_ATTEMPT_LOGIN); // 5 s: still waiting
    EXPECT_STREQ(session_problem(), "");
    clock_advance(1);
    session_tick();
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    EXPECT_EQ(std::string(session_problem()), said);
    EXPECT_TRUE(shell.message_boxes.empty()); // a transient fault: the status line, no box
    EXPECT_NE(session_login_longitude(), SETTING_UNSET_COORDINATE); // still wants to log in
    ASSERT_TRUE(tick_until([&] { return mute.take() == 2; })) << "no second attempt";
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ATTEMPT_LOGIN; }));
    clock_advance(6);
    session_tick();
    EXPECT_EQ(std::string(session_problem()), said); // and again for the second attempt
}

// The close comes from the server's side and does not cancel the wanted login. The session
// connects and logs in again with the clock standing still, so the reconnection needs no waiting
// time; the counts of 2 cover the old and the new connection.
TEST_F(Session, ADroppedConnectionIsNetworkDownAndReconnects)
{
    ASSERT_TRUE(log_in(server, 42));
    conn_t c = server.last();
    qel_conn_close(c.conn, c.serial);
    ASSERT_TRUE(tick_until([] { return session_state() != SESSION_LOGGED_IN; }));
    EXPECT_EQ(session_login_longitude(), 139700000); // still wanted
    ASSERT_TRUE(tick_until([&] { return server.accepted.size() == 2; }));
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == 2; }));
}

TEST_F(Session, LoginResultOneLeavesNotConnectWithLoginEnabledAndNoReconnection)
{
    use_server(server);
    session_login_request();
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == 1; }));
    EXPECT_TRUE(login_grayed());
    ASSERT_TRUE(server.send(cw::login_result(1, 0)));
    ASSERT_TRUE(tick_until([&] { return !server.closes.empty(); }));
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    EXPECT_EQ(session_login_longitude(), SETTING_UNSET_COORDINATE);
    EXPECT_FALSE(login_grayed());
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_LOGOUT), 1);
    for (int i = 0; i < 5; i++) {
        clock_advance(10);
        ticks(20);
    }
    EXPECT_EQ(server.accepted.size(), 1u);
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    // The user is told why, in a box and on the status line.
    EXPECT_EQ(shell.message_boxes, std::vector<std::string>{"login refused: nickname"});
    EXPECT_STREQ(session_problem(), "login refused: nickname");
}

// Every refusal says why; a result without a name shows its number.
TEST_F(Session, EachRefusedLoginNamesItsReason)
{
    const struct {
        int32_t result;
        const char *said;
    } cases[] = {{2, "login refused: position"},
                 {3, "login refused: server full"},
                 {4, "login refused: 4"},
                 {-7, "login refused: -7"}};
    for (const auto &c : cases) {
        shell.message_boxes.clear();
        use_server(server);
        session_login_request();
        EXPECT_STREQ(session_problem(), "") << "a new request forgets the old problem";
        size_t before = server.of(PROTOCOL_ID_LOGIN).size();
        ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == before + 1; }));
        ASSERT_TRUE(server.send(cw::login_result(c.result, 0)));
        ASSERT_TRUE(
            tick_until([] { return session_login_longitude() == SETTING_UNSET_COORDINATE; }));
        EXPECT_STREQ(session_problem(), c.said);
        EXPECT_EQ(shell.message_boxes, std::vector<std::string>{c.said});
    }
}

// What an attempt met is kept for the status line: an unknown host, a refused connection,
// silence while connecting and after the login; a successful login clears it.
TEST_F(Session, ConnectionProblemsAreKeptForTheStatusLine)
{
    use_server(server);
    setting_set_text(Setting::host, "no-such-host.invalid");
    session_login_request();
    ASSERT_TRUE(tick_until([] { return session_problem()[0] != '\0'; })); // looked up aside
    const std::string not_found =
        "host not found: no-such-host.invalid (port " + std::to_string(server.port) + ")";
    EXPECT_EQ(std::string(session_problem()), not_found);
    // The attempt's time-out that follows does not call it "no answer", not even for the one
    // pass before the next attempt.
    clock_advance(7);
    session_tick();
    EXPECT_EQ(std::string(session_problem()), not_found);

    use_server(server);
    const std::string at = "127.0.0.1:" + std::to_string(server.port);
    server.stop(); // nobody listens: refused
    clock_advance(6);
    ASSERT_TRUE(tick_until([] { return session_problem()[0] == 'c'; }));
    EXPECT_EQ(std::string(session_problem()), "connection refused by " + at);

    ASSERT_TRUE(server.start());
    use_server(server);
    const std::string again = "127.0.0.1:" + std::to_string(server.port);
    clock_advance(6);
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ATTEMPT_LOGIN; }));
    ticks(10);
    clock_advance(6);
    session_tick();
    EXPECT_EQ(std::string(session_problem()), "no answer to the login from " + again);

    clock_advance(1);
    const size_t logins = server.of(PROTOCOL_ID_LOGIN).size();
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == logins + 1; }))
        << logins << " " << session_state();
    ASSERT_TRUE(server.send(cw::login_result(0, 9)));
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_LOGGED_IN; }));
    EXPECT_STREQ(session_problem(), "");
    conn_t c = server.last();
    qel_conn_close(c.conn, c.serial);
    ASSERT_TRUE(tick_until([] { return session_state() != SESSION_LOGGED_IN; }));
    EXPECT_EQ(std::string(session_problem()), "connection to " + again + " lost");
}

// Logout works at once, without a tick, and withdraws the wanted login. The server may already
// have accepted the connection by then, so the test asks only that no Login arrived and that no
// connection is left open.
TEST_F(Session, LogoutWhileConnectingClosesTheAttemptAndStopsFurtherOnes)
{
    use_server(server);
    session_login_request();
    session_tick();
    ASSERT_EQ(session_state(), SESSION_CONNECTING);
    session_logout();
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    EXPECT_FALSE(login_grayed());
    for (int i = 0; i < 5; i++) {
        clock_advance(10);
        ticks(20);
    }
    EXPECT_EQ(session_state(), SESSION_NOT_CONNECTED);
    EXPECT_TRUE(server.of(PROTOCOL_ID_LOGIN).empty());
    int live = qel_tcpcontext_connection_count(server.context);
    EXPECT_EQ(live, 0);
}

// The senders return a positive value when a record goes out and a negative one when it does not,
// be it for a missing connection or a text or password over its limit. Limits count bytes: 128 for
// a text, and a password of 33 is refused.
TEST_F(Session, A128ByteTextIsSentAnd129BytesAreNot)
{
    EXPECT_EQ(send_text(7, "no connection yet"), -1);
    ASSERT_TRUE(log_in(server, 42));
    EXPECT_GT(send_text(7, std::string(128, 'x').c_str()), 0);
    EXPECT_LT(send_text(7, std::string(129, 'y').c_str()), 0);
    EXPECT_GT(send_announcement("pw", "notice"), 0);
    EXPECT_LT(send_announcement(std::string(33, 'p').c_str(), "notice"), 0);
    // The announcement goes out last on the same connection, so once it has arrived, the texts
    // sent before it have arrived too.
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_ANNOUNCE).size() == 1; }));
    ticks(10);
    auto texts = server.of(PROTOCOL_ID_SEND_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    // The length prefix 80 is 128 in hexadecimal, so the longest text still fits a one-byte
    // prefix.
    EXPECT_EQ(texts[0], std::string("\0\0\0\x10\0\0\0\x07\x80", 9) + std::string(128, 'x'));
    EXPECT_EQ(server.of(PROTOCOL_ID_ANNOUNCE)[0],
              std::string("\0\0\0\x64\x02pw\x06notice\xFF\xFF\x00", 17));
}

// The title hook is called only when the text has changed, so refreshing twice in the same state
// adds one title. The user count is 0 even after the login because it rises with UserJoined
// records, the own user's included.
TEST_F(Session, TheTitleFollowsTheStateAndTheStatusLineItsName)
{
    session_refresh_title();
    EXPECT_TRUE(shell.titles.empty()); // "Parvela" stays until something changes
    EXPECT_STREQ(session_state_display_name(), "not connect");
    ASSERT_TRUE(log_in(server, 42));
    session_refresh_title();
    ASSERT_EQ(shell.titles.size(), 1u);
    EXPECT_EQ(shell.titles[0], "Parvela -login- user:0 incoming:0");
    session_refresh_title();
    EXPECT_EQ(shell.titles.size(), 1u);
    EXPECT_STREQ(session_state_display_name(), "login");
}

} // namespace

// A nickname too long for a Login (an old settings file's) cannot be sent: the status line
// names it, and neither the login's time-out nor the server's giving up blames the server.
TEST_F(Session, UnsendableNicknameIsTheCauseNotTheServer)
{
    use_server(server);
    setting_set_text(Setting::nickname, "abcdefghijklmnopqrstuvwxyz0123456");
    const std::string said = "nickname over 32 bytes: no login sent; shorten it in Config";
    session_login_request();
    ASSERT_TRUE(tick_until([] { return session_state() == SESSION_ATTEMPT_LOGIN; }));
    EXPECT_EQ(std::string(session_problem()), said);
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_VERSION_CHECK).size() == 1; }));
    EXPECT_TRUE(server.of(PROTOCOL_ID_LOGIN).empty());
    conn_t c = server.last();
    qel_conn_close(c.conn, c.serial); // the server gives up on the silent connection
    ticks(20);
    EXPECT_EQ(std::string(session_problem()), said);

    ticks(10);
    clock_advance(6);
    session_tick();
    EXPECT_EQ(std::string(session_problem()), said);
    EXPECT_TRUE(server.of(PROTOCOL_ID_LOGIN).empty());
}
