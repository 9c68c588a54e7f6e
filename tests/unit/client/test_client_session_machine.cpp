// The session's state machine on an injected clock, and the window title's memory.
#include "client/session_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Tables of steps drive one SessionMachine, with each row giving the inputs of a single call and
// the action and state expected from it. The machine carries its state and stamp from row to row,
// so a row's meaning depends on the rows before it. Time is a plain number of seconds, so nothing
// waits. The title test works the same way with a SessionTitle that carries the values of the last
// call.
struct Step {
    int64_t now;
    int wants_login, writable;
    SessionAction action;
    SessionState state;
};

void run(SessionMachine *m, const std::vector<Step> &steps)
{
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &s = steps[i];
        EXPECT_EQ(session_machine_step(m, s.now, s.wants_login, s.writable), s.action)
            << "step " << i;
        EXPECT_EQ(m->state, s.state) << "step " << i;
    }
}

TEST(SessionMachine, ConnectsLogsInAndKeepsAlive)
{
    SessionMachine m = {SESSION_NOT_CONNECTED, 0};
    run(&m, {
                {100, 0, -6, SESSION_WAIT, SESSION_NOT_CONNECTED}, // nobody wants to log in
                {100, 1, -6, SESSION_CONNECT, SESSION_CONNECTING},
                {101, 1, 0, SESSION_WAIT, SESSION_CONNECTING}, // connect still pending
                {102, 1, 2048, SESSION_CONNECTED, SESSION_ESTABLISHED},
                {102, 1, 2048, SESSION_SEND_LOGIN, SESSION_ATTEMPT_LOGIN},
                {107, 1, 2000, SESSION_WAIT, SESSION_ATTEMPT_LOGIN}, // 5 s is not yet expired
            });
    // The login reply comes from outside the step function, so the test sets the state by hand.
    // The stamp of 107 starts the keep-alive count: 227 - 107 = 120 still waits, 228 - 107 = 121
    // pings.
    session_machine_set(&m, SESSION_LOGGED_IN, 107); // the LoginResult
    run(&m, {
                {227, 1, 2048, SESSION_WAIT, SESSION_LOGGED_IN}, // exactly 120 s: not yet
                {228, 1, 2048, SESSION_KEEP_ALIVE_PING, SESSION_LOGGED_IN},
                {348, 1, 2048, SESSION_WAIT, SESSION_LOGGED_IN},
                {349, 1, 2048, SESSION_KEEP_ALIVE_PING, SESSION_LOGGED_IN},
            });
    // A ping restamps the machine, so the second one is counted from 228 and not from the login at
    // 107.
    EXPECT_EQ(m.stamp, 349);
}

TEST(SessionMachine, EachWaitingStateTimesOutAfterMoreThanFiveSeconds)
{
    for (SessionState s : {SESSION_CONNECTING, SESSION_ESTABLISHED, SESSION_ATTEMPT_LOGIN}) {
        SessionMachine m = {s, 1000};
        // A connecting machine needs 0 here, since positive send space would move it on to
        // established.
        int writable = s == SESSION_CONNECTING ? 0 : 2048;
        // Established is left out because it does not wait: with send space it sends the login on
        // its next step.
        if (s != SESSION_ESTABLISHED) {
            EXPECT_EQ(session_machine_step(&m, 1005, 1, writable), SESSION_WAIT) << s;
        }
        m = {s, 1000};
        EXPECT_EQ(session_machine_step(&m, 1006, 1, writable), SESSION_TIME_OUT) << s;
        EXPECT_EQ(m.state, SESSION_NOT_CONNECTED);
        EXPECT_EQ(m.stamp, 1006);
        // The next tick starts a new attempt: about every 6 seconds while the server is away.
        EXPECT_EQ(session_machine_step(&m, 1006, 1, -6), SESSION_CONNECT);
    }
}

TEST(SessionMachine, ALostConnectionWhileLoggedInIsNetworkDown)
{
    SessionMachine m = {SESSION_LOGGED_IN, 50};
    run(&m, {
                {60, 1, -6, SESSION_NETWORK_DOWN, SESSION_NOT_CONNECTED},
                {60, 1, -6, SESSION_CONNECT, SESSION_CONNECTING}, // reconnects by itself
            });
    m = {SESSION_LOGGED_IN, 50};
    // 450 s have passed, so a ping is overdue too, but the lost connection wins. The same 0 means
    // "still pending" while connecting.
    run(&m, {{500, 1, 0, SESSION_NETWORK_DOWN, SESSION_NOT_CONNECTED}}); // no send space left
}

TEST(SessionMachine, StateNames)
{
    const char *names[] = {"not connect", "connecting", "established", "attempt login", "login"};
    // The expected names are indexed by the state's number, so reordering the enum breaks this
    // test.
    for (int s = 0; s < 5; s++)
        EXPECT_STREQ(session_state_name(s), names[s]);
    EXPECT_STREQ(session_state_name(5), "unknown");
    EXPECT_STREQ(session_state_name(-1), "unknown");
}

TEST(SessionTitle, IsWrittenOnlyWhenAValueChanges)
{
    // Zeroed memory already equals not connected with both counts 0, so the first update finds no
    // change.
    SessionTitle memory = {0, 0, 0};
    char title[128] = "Parvela";
    EXPECT_EQ(session_title_update(&memory, SESSION_NOT_CONNECTED, 0, 0, title, sizeof title), 0);
    EXPECT_STREQ(title, "Parvela"); // the window's first title stays until the first change
    EXPECT_EQ(session_title_update(&memory, SESSION_CONNECTING, 0, 0, title, sizeof title), 1);
    EXPECT_STREQ(title, "Parvela -connecting- user:0 incoming:0");
    EXPECT_EQ(session_title_update(&memory, SESSION_CONNECTING, 0, 0, title, sizeof title), 0);
    EXPECT_EQ(session_title_update(&memory, SESSION_LOGGED_IN, 12, 0, title, sizeof title), 1);
    EXPECT_STREQ(title, "Parvela -login- user:12 incoming:0");
    EXPECT_EQ(session_title_update(&memory, SESSION_LOGGED_IN, 12, 3, title, sizeof title), 1);
    EXPECT_STREQ(title, "Parvela -login- user:12 incoming:3");
    EXPECT_EQ(session_title_update(&memory, SESSION_LOGGED_IN, -1, 3, title, sizeof title), 1);
    EXPECT_STREQ(title, "Parvela -login- user:-1 incoming:3");
}

} // namespace
