// More clients than the server admits: the first max-users are served, the rest are told
// that the server is full, and the server keeps working for everyone it took; a crowd that
// arrives all at once is taken, not left in the listen queue.
#include "tests/integration/server/server_harness.h"

#include "server/login_check.h"

#include <algorithm>

namespace
{

using namespace sh;

class ServerCrowd : public ServerTest
{
  protected:
    // Connects count clients, at most `outstanding` of them not yet taken by the server at
    // any time. Each client sends VersionCheck and Login as soon as it can.
    void rush(int count, int outstanding, bool keep)
    {
        std::vector<Client *> crowd;
        std::vector<bool> sent;
        auto taken = [&] {
            int closed = (int)std::count_if(crowd.begin(), crowd.end(),
                                            [](const Client *c) { return !c->open(); });
            return server_connection_count() + closed;
        };
        auto all_answered = [&] {
            while ((int)crowd.size() < count && (int)crowd.size() - taken() < outstanding) {
                Client *c = connect_client();
                if (c == nullptr) return false;
                c->keep = keep;
                crowd.push_back(c);
                sent.push_back(false);
            }
            bool done = (int)crowd.size() == count;
            for (size_t i = 0; i < crowd.size(); i++) {
                Client *c = crowd[i];
                if (!sent[i] && c->open() && qel_conn_writable(c->conn.conn, c->conn.serial) > 0) {
                    char nick[24];
                    snprintf(nick, sizeof nick, "u%zu", i);
                    protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1, 1000);
                    protocol_send_login(c->conn, nick, (int)strlen(nick), (int32_t)i * 1000, 0, 1,
                                        2, 3);
                    sent[i] = true;
                }
                if (c->open() && c->login_result == -1) done = false;
            }
            return done;
        };
        ASSERT_TRUE(pump_until(all_answered, 1000000, 60));
    }
    int logged_in() const
    {
        return (int)std::count_if(clients.begin(), clients.end(), [](const Client *c) {
            return c->open() && c->login_result == 0;
        });
    }
    int refused_at_the_door() const
    {
        return (int)std::count_if(clients.begin(), clients.end(), [](const Client *c) {
            return !c->open() && c->login_result == -1;
        });
    }
    int told_full() const
    {
        return (int)std::count_if(clients.begin(), clients.end(), [](const Client *c) {
            return c->login_result == LOGIN_SERVER_FULL;
        });
    }
};

TEST_F(ServerCrowd, SixtyAgainstFifty)
{
    start_server([](ServerConfig *c) { c->options.max_users = 50; });
    rush(60, 5, true);
    EXPECT_EQ(logged_in(), 50);
    // Those over the limit are told so (LoginResult 3) before the close, never just cut off.
    EXPECT_EQ(told_full(), 10);
    EXPECT_EQ(refused_at_the_door(), 0);
    EXPECT_EQ(server_user_count(), 50);
    // Every admitted client learns of all fifty, the list complete and without errors.
    Client *first = nullptr, *last = nullptr;
    for (Client *c : clients)
        if (c->open() && c->login_result == 0) {
            if (first == nullptr) first = c;
            last = c;
        }
    ASSERT_TRUE(pump_until([&] {
        for (Client *c : clients)
            if (c->open() && c->count(PROTOCOL_ID_USER_JOINED) < 50) return false;
        return true;
    }));
    ASSERT_GT(protocol_send_text(first->conn, last->user_id, "still there?", 12), 0);
    EXPECT_TRUE(pump_until([&] { return last->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    for (Client *c : clients)
        EXPECT_EQ(c->protocol_errors, 0);
    // Those turned away can come in once there is room.
    qel_conn_close(first->conn.conn, first->conn.serial);
    ASSERT_TRUE(pump_until([] { return server_user_count() == 49; }));
    Client *late = login("late");
    ASSERT_NE(late, nullptr);
}

TEST_F(ServerCrowd, ElevenHundredAgainstAThousand)
{
    client_room(1100);
    start_server([](ServerConfig *c) { c->options.max_users = 1000; });
    rush(1100, 5, false);
    EXPECT_EQ(logged_in(), 1000);
    EXPECT_EQ(told_full(), 100);
    EXPECT_EQ(refused_at_the_door(), 0);
    EXPECT_EQ(server_user_count(), 1000);
    // The whole list reaches everyone through send buffers of 4 KB, nothing dropped.
    ASSERT_TRUE(pump_until(
        [&] {
            for (Client *c : clients)
                if (c->open() && c->count(PROTOCOL_ID_USER_JOINED) < 1000) return false;
            return true;
        },
        1000000, 60));
    int errors = 0;
    for (Client *c : clients)
        errors += c->protocol_errors;
    EXPECT_EQ(errors, 0);
}

TEST_F(ServerCrowd, ACrowdArrivingAtOnceIsTakenWhole)
{
    client_room(600);
    start_server([](ServerConfig *c) { c->options.max_users = 1000; });
    rush(600, 600, false); // every client connects before the server has taken any
    EXPECT_EQ(logged_in(), 600);
    EXPECT_EQ(refused_at_the_door(), 0);
}

} // namespace
