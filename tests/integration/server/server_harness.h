// The in-process set-up of the server tests: the engine started once per process with room
// for a large server and its clients, an injected clock, the server started per test on an
// ephemeral port of 127.0.0.1, and engine client contexts that speak the protocol and
// record what arrives. Heartbeat loops are bounded by count and by wall time.
#ifndef TEST_SERVER_HARNESS_H
#define TEST_SERVER_HARNESS_H

#include "engine/include/qel.h"
#include "protocol/messages.h"
#include "protocol/send.h"
#include "server/server.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sh
{

// One protocol client on the test's client context.
struct Client {
    conn_t conn = {nullptr, 0};
    bool keep = true; // keep every decoded message (off for crowds)
    std::vector<ServerMessage> messages;
    int counts[128] = {0};   // messages received by id (ids above 127 count at 127)
    int protocol_errors = 0; // records that broke the rules (the server must never send any)
    uint32_t user_id = 0;
    int32_t login_result = -1;

    bool open() const
    {
        return qel_conn_is_valid(conn.conn, conn.serial) == 1;
    }
    int count(int32_t id) const
    {
        return counts[id < 127 ? id : 127];
    }
    std::vector<const ServerMessage *> of(int32_t id) const;
};

// Seconds of the injected clock; milliseconds move with it.
void clock_set(int64_t seconds, int milliseconds);
void clock_advance_ms(int64_t ms);

// The captured server log lines.
const std::vector<std::string> &log_lines();
bool log_has(const std::string &text);

class ServerTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server with these options changed by the test (port 0 on 127.0.0.1).
    void start_server(const std::function<void(ServerConfig *)> &change = nullptr);

    // One heartbeat and one server tick.
    void pump_once();
    // Pumps until the condition holds; false after max heartbeats or the wall time.
    bool pump_until(const std::function<bool()> &condition, int max_heartbeats = 20000,
                    int wall_seconds = 10);
    void pump(int heartbeats);

    // How many clients the test's context holds (default 64); before the first connect.
    void client_room(int count);
    Client *connect_client();
    // Connects, sends VersionCheck and Login, waits for the LoginResult or the close: the
    // client whatever the answer (null when it could not connect).
    Client *attempt_login(const char *nickname, int32_t longitude = 0, int32_t latitude = 0,
                          uint8_t red = 10, uint8_t green = 20, uint8_t blue = 30);
    // The same, null unless the login was accepted.
    Client *login(const char *nickname, int32_t longitude = 0, int32_t latitude = 0,
                  uint8_t red = 10, uint8_t green = 20, uint8_t blue = 30);
    // Writes raw bytes (records of any shape) once the connection is usable.
    bool send_raw(Client *c, const std::string &bytes);
    // Waits until the server has nothing more for anyone (nothing arrives for a while).
    void settle();

    std::vector<Client *> clients;
    tcpcontext *client_context = nullptr;
    int port = 0;
    const char *connect_host = "127.0.0.1"; // where clients connect ("::1": over IPv6)
    // With connect_over_tls set, clients connect to tls_port over TLS (no certificate check:
    // these tests are about the server's rules, the engine's tests check certificates).
    bool connect_over_tls = false;
    tcpcontext *tls_client_context = nullptr;
    int tls_port = 0;
};

// The users a client believes are on the globe, replayed from its UserJoined and UserLeft in
// order; a UserJoined for someone already there or a UserLeft for someone absent is a fault
// and counted in *faults.
std::vector<uint32_t> view_of(const Client *c, int *faults);
// The users the server has, sorted.
std::vector<uint32_t> server_users();

// A record with its 2-byte length in front.
using wire::be32;
using wire::framed;

} // namespace sh

#endif
