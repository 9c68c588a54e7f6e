// The in-process server test set-up.
#include "tests/integration/server/server_harness.h"

#include "server/server_log.h"
#include "server/server_session.h"

#include <algorithm>
#include <set>

#include <chrono>
#include <stdio.h>
#include <string.h>
#include <thread>

namespace sh
{

namespace
{

// Server, engine and test clients share one process and advance when a test pumps: a heartbeat
// moves bytes and calls handlers, then a server tick runs. Time comes from the two clock
// variables, so timeouts are reached by moving them and not by waiting. Each client connection
// carries a pointer to its Client in the engine's state buffer; connect_client stores it and
// client_handler follows it to record what arrives. The variables here are shared by the tests of
// the process, which is why SetUp resets them before each one.
int64_t clock_seconds = 1700000000;
int clock_milliseconds = 0;
std::vector<std::string> lines;
// Read when connect_client creates the context, so a change after the first connect has no effect
// in that test. SetUp puts it back to 64.
int client_capacity = 64;

void fake_clock(int64_t *seconds, int *milliseconds)
{
    *seconds = clock_seconds;
    *milliseconds = clock_milliseconds;
}

void capture_log(const char *line)
{
    // The line is copied into a string, so the caller's buffer may be reused after the call.
    lines.push_back(line);
}

void start_engine_once()
{
    static bool started = false;
    if (started) return;
    started = true;
    // The server's own settings for 1000 users, with room for 1100 clients of the test in
    // the same process.
    ServerOptions o;
    server_options_defaults(&o);
    server_engine_settings(&o, &qel_settings);
    qel_settings.max_connections = 2400;
    qel_settings.fdset_capacity = 2600;
    ASSERT_EQ(qel_initialize(), 0);
    qel_set_clock_source(fake_clock);
}

// The engine calls this for each record a client receives. It returns 1 even when decoding fails,
// so the connection stays open and the test can read the number of errors afterwards.
int client_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    int32_t size = 0;
    Client **slot = static_cast<Client **>(qel_conn_get_state_buffer(conn, serial, &size));
    // A connection without a linked Client has nowhere to record to, so its record is dropped.
    if (slot == nullptr || *slot == nullptr) return 1;
    Client *c = *slot;
    ServerMessage m;
    int verdict = protocol_decode_server_message(payload, length, &m);
    if (verdict != PROTOCOL_DECODE_OK) {
        c->protocol_errors++;
        return 1;
    }
    // Counting goes on when keep is off, so crowd tests can check totals without storing messages.
    c->counts[m.id < 127 ? m.id : 127]++;
    if (m.id == PROTOCOL_ID_LOGIN_RESULT) {
        c->login_result = m.login_result.result;
        c->user_id = m.login_result.user_id;
    }
    if (c->keep) c->messages.push_back(m);
    return 1; // go on with the next record: a test client reads all that has come
}

// List changes rest SERVER_LIST_REST_MS before they leave, so that a crowd of logins shares
// one write per peer. The tests' clock stands still unless a test moves it: pump_until and
// settle take the rest as passed for the list records alone, so that the flights' and the
// other timers' clock stays where the test put it. pump() leaves it, for the rest's own test.
void end_list_rest()
{
    int64_t rested = server_now_ms() - SERVER_LIST_REST_MS;
    if (server_state.list_held_ms <= rested) return;
    server_state.list_held_ms = rested;
    server_state.tick_wanted = 1; // what fell due by this is found by the next tick's walk
}

} // namespace

// The pointers lead into messages and may dangle once another message is appended, so use them
// before pumping again.
std::vector<const ServerMessage *> Client::of(int32_t id) const
{
    std::vector<const ServerMessage *> out;
    for (const ServerMessage &m : messages)
        if (m.id == id) out.push_back(&m);
    return out;
}

void clock_set(int64_t seconds, int milliseconds)
{
    clock_seconds = seconds;
    clock_milliseconds = milliseconds;
    // Without the refresh the engine could go on working with the time it read earlier.
    qel_clock_refresh();
}

void clock_advance_ms(int64_t ms)
{
    // Works in whole milliseconds so that the carry comes out right: 1700000000 s and 800 ms plus
    // 1500 gives 1700000002 s and 300 ms.
    int64_t total = clock_seconds * 1000 + clock_milliseconds + ms;
    clock_set(total / 1000, (int)(total % 1000));
}

const std::vector<std::string> &log_lines()
{
    return lines;
}

bool log_has(const std::string &text)
{
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The engine has to be running before clock_set, which calls into it.
void ServerTest::SetUp()
{
    start_engine_once();
    lines.clear();
    server_log_set_writer(capture_log);
    clock_set(1700000000, 0);
    client_capacity = 64;
}

void ServerTest::TearDown()
{
    if (HasFailure()) {
        size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
        for (size_t i = from; i < lines.size(); i++)
            fprintf(stderr, "log: %s\n", lines[i].c_str());
    }
    server_stop();
    if (client_context != nullptr) qel_tcpcontext_destroy(client_context);
    client_context = nullptr;
    if (tls_client_context != nullptr) qel_tcpcontext_destroy(tls_client_context);
    tls_client_context = nullptr;
    for (Client *c : clients)
        delete c;
    clients.clear();
    server_log_set_writer(nullptr);
}

void ServerTest::start_server(const std::function<void(ServerConfig *)> &change)
{
    ServerConfig config = {};
    server_options_defaults(&config.options);
    strcpy(config.options.listen_host, "127.0.0.1");
    config.options.listen_port = 0;
    config.options.max_users = 100;
    // Every test client comes from 127.0.0.1; the login limit and the cap on connections not
    // logged in per address have tests of their own.
    config.options.login_rate = 0;
    config.options.pending_per_address = 0;
    config.seed = 12345;
    if (change) change(&config);
    char error[256] = {0};
    ASSERT_EQ(server_start(&config, error, (int)sizeof error), 0) << error;
    port = server_port();
    tls_port = server_tls_port();
    if (!config.options.no_plain) {
        ASSERT_GT(port, 0);
    }
    if (config.options.tls_listen_host[0] != '\0') {
        ASSERT_GT(tls_port, 0);
    }
}

void ServerTest::pump_once()
{
    qel_heartbeat();
    server_tick();
}

bool ServerTest::pump_until(const std::function<bool()> &condition, int max_heartbeats,
                            int wall_seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wall_seconds);
    for (int i = 0; i < max_heartbeats; i++) {
        if (condition()) return true;
        end_list_rest();
        pump_once();
        if (qel_poll_activity() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    return condition();
}

void ServerTest::pump(int heartbeats)
{
    for (int i = 0; i < heartbeats; i++)
        pump_once();
}

void ServerTest::settle()
{
    int quiet = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (quiet < 30 && std::chrono::steady_clock::now() < deadline) {
        end_list_rest();
        pump_once();
        if (qel_poll_activity() == 0) {
            quiet++;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
            quiet = 0;
        }
    }
}

void ServerTest::client_room(int count)
{
    client_capacity = count;
}

namespace
{

tcpcontext *make_client_context(int capacity, uint32_t flags)
{
    tcpcontext *c = qel_tcpcontext_create(0, nullptr, 0, capacity, 8192, 16384, 315360000, flags, 0,
                                          1, 0, sizeof(Client *));
    if (c == nullptr) return nullptr;
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, client_handler);
    qel_tcpcontext_set_parse_iterations(c, 100000);
    qel_tls_settings_t tls = {};
    if (flags & QEL_TLS) qel_tcpcontext_set_tls(c, &tls);
    return c;
}

} // namespace

Client *ServerTest::connect_client()
{
    tcpcontext **context = connect_over_tls ? &tls_client_context : &client_context;
    if (*context == nullptr) {
        *context = make_client_context(client_capacity, connect_over_tls ? QEL_TLS : 0);
        if (*context == nullptr) return nullptr;
    }
    conn_t conn =
        qel_tcpcontext_connect(*context, connect_host, connect_over_tls ? tls_port : port);
    if (conn.conn == nullptr) return nullptr;
    Client *c = new Client;
    c->conn = conn;
    int32_t size = 0;
    Client **slot =
        static_cast<Client **>(qel_conn_get_state_buffer(conn.conn, conn.serial, &size));
    if (slot != nullptr) *slot = c;
    clients.push_back(c);
    return c;
}

Client *ServerTest::attempt_login(const char *nickname, int32_t longitude, int32_t latitude,
                                  uint8_t red, uint8_t green, uint8_t blue)
{
    Client *c = connect_client();
    if (c == nullptr) return nullptr;
    if (!pump_until([c] { return qel_conn_writable(c->conn.conn, c->conn.serial) > 0; }))
        return nullptr;
    protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1234,
                                PROTOCOL_PING_CONSTANT);
    protocol_send_login(c->conn, nickname, (int)strlen(nickname), longitude, latitude, red, green,
                        blue);
    pump_until([c] { return c->login_result != -1 || !c->open(); });
    return c;
}

Client *ServerTest::login(const char *nickname, int32_t longitude, int32_t latitude, uint8_t red,
                          uint8_t green, uint8_t blue)
{
    Client *c = attempt_login(nickname, longitude, latitude, red, green, blue);
    return c != nullptr && c->login_result == 0 ? c : nullptr;
}

bool ServerTest::send_raw(Client *c, const std::string &bytes)
{
    if (!pump_until([c] { return qel_conn_writable(c->conn.conn, c->conn.serial) > 0; }))
        return false;
    // True only if the engine took every byte. No length is added here, so callers frame the bytes
    // themselves or leave them broken on purpose.
    return qel_conn_write(c->conn.conn, c->conn.serial, bytes.data(), (int)bytes.size()) ==
           (int)bytes.size();
}

// Needs a client with keep on, since it replays the stored messages. Joined 2, joined 2, left 3
// gives the view {2} with 2 faults. The set keeps the ids sorted, so the result compares directly
// with server_users.
std::vector<uint32_t> view_of(const Client *c, int *faults)
{
    std::set<uint32_t> present;
    *faults = 0;
    for (const ServerMessage &m : c->messages) {
        if (m.id == PROTOCOL_ID_USER_JOINED && !present.insert(m.user_joined.user_id).second)
            (*faults)++;
        if (m.id == PROTOCOL_ID_USER_LEFT && present.erase(m.user_left.user_id) != 1) (*faults)++;
    }
    return std::vector<uint32_t>(present.begin(), present.end());
}

std::vector<uint32_t> server_users()
{
    std::vector<uint32_t> ids;
    const UserTable &t = server_state.users;
    // An id of 0 marks a free slot, so the scan covers the whole capacity and skips the gaps.
    for (int i = 0; i < t.capacity; i++)
        if (t.slots[i].id != 0) ids.push_back(t.slots[i].id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace sh
