// The server's TLS port and the rules that come with it: logins over TLS beside plain ones,
// Announce only over TLS (unless allowed), TLS alone, received passwords wiped from the
// engine's buffers, the back-off and reserve of password checks per address, and logins
// per address. Certificates are made at run time.
#include "engine/conn.h"
#include "server/server_session.h"
#include "tests/integration/server/server_harness.h"
#include "tests/support/tls_test_cert.h"

#include <arpa/inet.h>
#include <string.h>

namespace
{

using namespace sh;

// Runs the server and its clients in one process, so a test can drive both ends and also read or
// alter the server's own session table. A test first calls start_tls, which sets up the
// certificate, the listeners and the announce password "letmein", then opens clients with
// login_over. It sends announces and pumps until the expected system text arrives, since replies
// and broadcasts both come back as system texts. Limits that depend on time are moved along with
// clock_advance_ms instead of real waiting.
class ServerTls : public ServerTest
{
  protected:
    static TestCert &cert()
    {
        // Made on the first call and kept until the process ends, so the tests share one
        // certificate and its files outlast each server that loads them.
        static TestCert c;
        return c;
    }
    void start_tls(bool no_plain = false, bool allow_plain_announce = false, int login_rate = 0)
    {
        // A failed ASSERT here returns from this helper only; the calling test goes on to its next
        // line.
        ASSERT_TRUE(cert().ok) << "the openssl command could not make a certificate";
        start_server([&](ServerConfig *c) {
            strcpy(c->options.tls_listen_host, "127.0.0.1");
            c->options.tls_listen_port = 0;
            strcpy(c->options.tls_cert, cert().cert.c_str());
            strcpy(c->options.tls_key, cert().key.c_str());
            c->options.no_plain = no_plain;
            c->options.allow_plain_announce = allow_plain_announce;
            c->options.login_rate = login_rate;
            ASSERT_EQ(password_hash_make(&c->announce, "letmein", 7, PASSWORD_MIN_ITERATIONS), 0);
        });
    }
    Client *login_over(bool tls, const char *nick)
    {
        // The flag belongs to the shared fixture state and is read while connecting. It must be
        // back to false afterwards, or a later direct connect_client() would use TLS too.
        connect_over_tls = tls;
        Client *c = login(nick);
        connect_over_tls = false;
        return c;
    }
    // Counts messages that contain the text, not occurrences within one, over everything the
    // client has received so far. Counts therefore only grow: a second "Wrong" reply makes the
    // result 2, so waits must name the running total.
    int texts_saying(const Client *c, const char *text)
    {
        int n = 0;
        for (const ServerMessage *m : c->of(PROTOCOL_ID_SYSTEM_TEXT))
            if (strstr(m->system_text.text, text) != nullptr) n++;
        return n;
    }
    // Finds the server's side of a client by user id. The result points into the live session
    // table, and it is nullptr when nobody with that id is logged in; the callers here dereference
    // it unchecked, so the login must have succeeded first.
    static Session *session_of_user(uint32_t id)
    {
        for (int i = 0; i < server_state.session_capacity; i++) {
            Session *s = &server_state.sessions[i];
            if (s->in_use && s->user_id == id) return s;
        }
        return nullptr;
    }
    // The session of a client of 127.0.0.1 as if it came from another IPv4 address (host
    // order).
    static void pretend_address(const Client *c, uint32_t address)
    {
        // Only the stored address changes, and only after login, so the login itself still counted
        // for the real loopback address while later password checks are charged to the new one.
        ban_address_from_ipv4(htonl(address), session_of_user(c->user_id)->address);
    }
};

TEST_F(ServerTls, TlsAndPlainUsersMeetAndAnnounceNeedsTls)
{
    start_tls();
    Client *secure = login_over(true, "secure");
    Client *plain = login_over(false, "plain");
    ASSERT_TRUE(secure && plain);
    EXPECT_EQ(secure->login_result, 0);
    settle();
    int faults = 0;
    EXPECT_EQ(view_of(secure, &faults).size(), 2u);
    EXPECT_EQ(view_of(plain, &faults).size(), 2u);
    EXPECT_EQ(faults, 0);
    EXPECT_TRUE(log_has("over TLSv1.3"));
    EXPECT_TRUE(session_of_user(secure->user_id)->tls);
    EXPECT_FALSE(session_of_user(plain->user_id)->tls);

    // The password is right, so only the missing TLS can be the reason for the refusal.
    ASSERT_GT(protocol_send_announce(plain->conn, "letmein", 7, "plain news", 10, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] { return texts_saying(plain, "over a TLS connection") == 1; }));
    EXPECT_TRUE(log_has("the password must come over TLS"));
    EXPECT_TRUE(plain->open());
    ASSERT_GT(protocol_send_announce(secure->conn, "letmein", 7, "secure news", 11, 1, 2, 3), 0);
    // The plain client is the one watched: TLS is needed to send an announce, not to receive it.
    // Its arrival also gives the earlier refused text time to show up before the check that it
    // never did.
    ASSERT_TRUE(pump_until([&] { return texts_saying(plain, "secure news") == 1; }));
    EXPECT_EQ(texts_saying(secure, "plain news") + texts_saying(plain, "plain news"), 0);
}

TEST_F(ServerTls, PlainAnnounceWhenAllowed)
{
    start_tls(false, true);
    Client *plain = login_over(false, "plain");
    ASSERT_NE(plain, nullptr);
    settle();
    ASSERT_GT(protocol_send_announce(plain->conn, "letmein", 7, "allowed", 7, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] { return texts_saying(plain, "allowed") == 1; }));
}

TEST_F(ServerTls, TlsAlone)
{
    start_tls(true);
    // A negative port means there is no plain listener.
    EXPECT_LT(server_port(), 0);
    Client *a = login_over(true, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->login_result, 0);
    EXPECT_EQ(server_connection_count(), 1);
}

TEST_F(ServerTls, AnnouncePasswordLeavesNoCopyInTheEngineBuffers)
{
    start_tls(false, true);
    Client *a = login_over(false, "a");
    ASSERT_NE(a, nullptr);
    settle();
    const char *password = "letmein";
    ASSERT_GT(protocol_send_announce(a->conn, password, 7, "wiped", 5, 1, 2, 3), 0);
    // The broadcast proves that the server has already handled the password; scanning earlier
    // could look at buffers it had not reached yet.
    ASSERT_TRUE(pump_until([&] { return texts_saying(a, "wiped") == 1; }));
    const qel_conn *conn = session_of_user(a->user_id)->conn.conn;
    for (const linbuf *b : {&conn->plain_recv, &conn->raw_recv}) {
        // Takes the whole capacity, not just the unread part, because consumed bytes stay in
        // storage until overwritten. The explicit length keeps zero bytes from ending the string
        // early.
        std::string all(reinterpret_cast<const char *>(b->storage), (size_t)b->capacity);
        EXPECT_EQ(all.find(password), std::string::npos);
    }
}

// Guessers from many addresses use up the shared checks; their next guesses are "busy",
// while an address with no wrong guess still gets a check from the reserve. A guessing
// address also waits out its back-off, right password or not.
TEST_F(ServerTls, GuessersBackOffAndCannotUseTheReserve)
{
    start_tls(false, true);
    std::vector<Client *> guessers;
    for (int i = 0; i < SERVER_PASSWORD_CHECKS; i++) {
        Client *g = login_over(false, ("g" + std::to_string(i)).c_str());
        ASSERT_NE(g, nullptr);
        // Must come before the first guess, since wrong passwords are counted per address. Guesser
        // 2, for example, becomes 0x0a000003.
        pretend_address(g, 0x0a000001 + (uint32_t)i);
        guessers.push_back(g);
    }
    Client *op = login_over(false, "operator");
    ASSERT_NE(op, nullptr);
    pretend_address(op, 0x0a0000fe);
    settle();
    for (Client *g : guessers)
        ASSERT_GT(protocol_send_announce(g->conn, "guess", 5, "x", 1, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] {
        for (Client *g : guessers)
            if (texts_saying(g, "Wrong") != 1) return false;
        return true;
    }));
    // This guesser has only one wrong password behind it, too few for a back-off, so "busy" can
    // come only from the used-up shared checks.
    ASSERT_GT(protocol_send_announce(guessers[0]->conn, "guess2", 6, "x", 1, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] { return texts_saying(guessers[0], "busy") == 1; }));
    ASSERT_GT(protocol_send_announce(op->conn, "letmein", 7, "from the operator", 17, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] { return texts_saying(guessers[1], "from the operator") == 1; }));

    // One address guessing on: three wrong ones are free, then it must wait.
    Client *g = guessers[2];
    // Starts at 2 because this client already got one "Wrong" in the round above. The loop brings
    // it to 4: three free ones and a fourth that starts the 1 s wait.
    for (int i = 2; i <= 4; i++) {
        clock_advance_ms(1000); // refills the shared checks
        ASSERT_GT(protocol_send_announce(g->conn, "guess", 5, "x", 1, 1, 2, 3), 0);
        ASSERT_TRUE(pump_until([&] { return texts_saying(g, "Wrong") == i; }));
    }
    // No time has passed since the fourth wrong guess, so even the right password is turned away
    // without being announced.
    ASSERT_GT(protocol_send_announce(g->conn, "letmein", 7, "too soon", 8, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] { return texts_saying(g, "try again later") == 1; }));
    EXPECT_TRUE(log_has("must wait 1 s after wrong passwords"));
    clock_advance_ms(1000);
    ASSERT_GT(protocol_send_announce(g->conn, "letmein", 7, "in time", 7, 1, 2, 3), 0);
    // Watched at another client, which shows a real broadcast and not just a reply to the sender.
    // "too soon" was sent earlier, so it would have been seen by now.
    ASSERT_TRUE(pump_until([&] { return texts_saying(op, "in time") == 1; }));
    EXPECT_EQ(texts_saying(op, "too soon"), 0);
}

TEST_F(ServerTls, LoginsPerAddressAreLimited)
{
    start_tls(false, false, 2);
    for (int i = 0; i < ADDRESS_LOGIN_BURST; i++)
        ASSERT_NE(login_over(false, ("u" + std::to_string(i)).c_str()), nullptr) << i;
    // Connects by hand because the usual login helper is for logins that get an answer, and this
    // one gets none.
    Client *over = connect_client();
    ASSERT_TRUE(
        pump_until([&] { return qel_conn_writable(over->conn.conn, over->conn.serial) > 0; }));
    protocol_send_version_check(over->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1,
                                PROTOCOL_PING_CONSTANT);
    protocol_send_login(over->conn, "over", 4, 0, 0, 1, 2, 3);
    ASSERT_TRUE(pump_until([&] { return !over->open(); }));
    // -1 is the value before any LoginResult has arrived, unlike 0 for success.
    EXPECT_EQ(over->login_result, -1) << "no LoginResult: its client simply tries again";
    EXPECT_TRUE(log_has("too many logins from that address"));
    // At a rate of 2 per second, 500 ms gives back 2 × 0.5 = 1 login, just enough for the next
    // client.
    clock_advance_ms(500);
    EXPECT_NE(login_over(false, "later"), nullptr);
}

} // namespace
