// Announcements: refused without a password, delivered with the right one, and five wrong
// ones close the connection. The password never reaches the log.
#include "tests/integration/server/server_harness.h"

#include <string.h>

namespace
{

using namespace sh;

// Judges announcements by what the clients and the log show: the system texts each client
// received, whether its connection is still open, and which lines the server logged. Each test
// starts the server, with or without a password, logs its clients in and only then sends. The
// loops of wrong passwords wait for each refusal and then move the clock past the address's
// back-off, so that the count of wrong attempts is what decides the outcome and no real time is
// spent waiting.
class ServerAnnounce : public ServerTest
{
  protected:
    // Longer than the back-off after the fifth wrong password from one address.
    static const int backoff_ms = 8000;
    // The config gets only a hash of the password, made with the minimum iteration count. Clients
    // still send the plain text, which the server has to check against that hash.
    void start_with_password(const char *password)
    {
        start_server([password](ServerConfig *c) {
            ASSERT_EQ(password_hash_make(&c->announce, password, (int)strlen(password),
                                         PASSWORD_MIN_ITERATIONS),
                      0);
        });
    }
    // Counts by substring over everything c has received so far, so other system texts do not
    // disturb the result and the count never falls. After the third refusal the count for "Wrong"
    // is 3, which is why the loops below wait for exactly i.
    int system_texts_saying(const Client *c, const char *text)
    {
        int n = 0;
        for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
            if (strstr(m->system_text.text, text) != nullptr) n++;
        return n;
    }
    // The search is case-sensitive, so each spelling that was sent needs a call of its own.
    void expect_password_never_logged(const char *password)
    {
        for (const std::string &line : log_lines())
            EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
};

TEST_F(ServerAnnounce, RefusedWhenNoPasswordIsConfigured)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    settle();
    ASSERT_GT(protocol_send_announce(a->conn, "guess", 5, "news", 4, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] { return system_texts_saying(a, "not enabled") == 1; }));
    // The refusal reached a already; settling again gives a wrongly delivered "news" time to show
    // up at b before the check for zero.
    settle();
    EXPECT_EQ(system_texts_saying(b, "news"), 0);
    EXPECT_TRUE(a->open());
    EXPECT_TRUE(log_has("no announce password is configured"));
}

TEST_F(ServerAnnounce, TheRightPasswordReachesEveryone)
{
    start_with_password("letmein");
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    ASSERT_GT(protocol_send_announce(a->conn, "letmein", 7, "Server news", 11, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] {
        return system_texts_saying(a, "Server news") == 1 &&
               system_texts_saying(b, "Server news") == 1 &&
               system_texts_saying(c, "Server news") == 1;
    }));
    const SystemTextMessage *m = nullptr;
    for (const ServerMessage *s : b->of(PROTOCOL_ID_SYSTEM_TEXT))
        if (strcmp(s->system_text.text, "Server news") == 0) m = &s->system_text;
    ASSERT_NE(m, nullptr);
    // The colour must arrive as it was sent: 255, 255, 0.
    EXPECT_EQ(m->red, 255);
    EXPECT_EQ(m->green, 255);
    EXPECT_EQ(m->blue, 0);
    EXPECT_TRUE(log_has("announce by user " + std::to_string(a->user_id)));
    expect_password_never_logged("letmein");
}

TEST_F(ServerAnnounce, FiveWrongPasswordsCloseTheConnection)
{
    start_with_password("letmein");
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    settle();
    for (int i = 1; i <= 4; i++) {
        ASSERT_GT(protocol_send_announce(a->conn, "letmeout", 8, "spam", 4, 255, 255, 0), 0);
        ASSERT_TRUE(pump_until([&] { return system_texts_saying(a, "Wrong") == i; }));
        EXPECT_TRUE(a->open());
        clock_advance_ms(backoff_ms); // the address's back-off, which has tests of its own
    }
    // A fifth wrong one ends it, even after a right one in between would not have mattered.
    ASSERT_GT(protocol_send_announce(a->conn, "LETMEIN", 7, "spam", 4, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([a] { return !a->open(); }));
    // The close must also take the user off the list, so b sees exactly one UserLeft.
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_USER_LEFT) == 1; }));
    EXPECT_EQ(system_texts_saying(b, "spam"), 0);
    EXPECT_TRUE(log_has("wrong password (5 of 5)"));
    expect_password_never_logged("letmeout");
    expect_password_never_logged("LETMEIN");
}

TEST_F(ServerAnnounce, WrongPasswordsAreCountedPerConnection)
{
    start_with_password("letmein");
    Client *a = login("a");
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 4; i++) {
        ASSERT_GT(protocol_send_announce(a->conn, "x", 1, "t", 1, 255, 255, 0), 0);
        ASSERT_TRUE(pump_until([&] { return system_texts_saying(a, "Wrong") == i; }));
        clock_advance_ms(backoff_ms);
    }
    // Four wrong attempts are one short of the limit, so the right password still works on this
    // connection.
    ASSERT_GT(protocol_send_announce(a->conn, "letmein", 7, "at last", 7, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] { return system_texts_saying(a, "at last") == 1; }));
    EXPECT_TRUE(a->open());
    Client *b = login("b");
    ASSERT_NE(b, nullptr);
    // With a count shared between connections this would be the fifth wrong password (4 + 1) and
    // close b; counted per connection it is b's first.
    ASSERT_GT(protocol_send_announce(b->conn, "x", 1, "t", 1, 255, 255, 0), 0);
    ASSERT_TRUE(pump_until([&] { return system_texts_saying(b, "Wrong") == 1; }));
    EXPECT_TRUE(b->open());
}

} // namespace
