// The client's test world: the engine, the settings, a null render device with an "earth",
// TextLines, the incoming queue, the message dialogs and the session, with injected clocks,
// a message log folder of its own and the shell's hooks recorded. Also a record builder and
// a test server: a listening context of the engine on 127.0.0.1 that records what the client
// sends and answers with server records. Main thread only.
#pragma once

#include "engine/include/qel.h"
#include "protocol/messages.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cw
{

// A record payload built field by field.
struct Rec {
    std::vector<unsigned char> bytes;
    Rec &i4(int32_t v);
    Rec &i1(int v);
    Rec &str(const std::string &s); // one-byte length prefix (up to 252 bytes)
    Rec &raw(const std::vector<unsigned char> &b);
    Rec cut(size_t length) const; // the first length bytes
};

// Server records.
Rec version_reply(int32_t version, int32_t stamp);
Rec login_result(int32_t result, uint32_t user_id);
Rec user_joined(uint32_t id, const std::string &nickname, int32_t lon, int32_t lat, int r = 200,
                int g = 100, int b = 50);
Rec user_left(uint32_t id);
Rec text_from(uint32_t sender, const std::string &text);
Rec third_party(uint32_t sender, uint32_t addressee);
Rec system_text(const std::string &text, int r, int g, int b);

// What the shell's hooks were asked, and what they answer about the run mode (the windowed
// client unless a test says otherwise).
struct ShellRecord {
    std::vector<std::string> message_boxes;
    int sheet_opens = 0;
    std::vector<std::string> titles;
    int incoming_grays = 0;
    int incoming_enables = 0;
    std::vector<std::pair<std::string, std::string>> landed; // (nickname, text) notices
    int application_mode = 1;
    int saver_mode = 0;
};

struct TextLineSeen {
    std::string text;
    int r, g, b;
};

// The test server: one listening context; every client record is kept as its payload.
struct TestServer {
    tcpcontext *context = nullptr;
    const char *listen_host = "127.0.0.1"; // "*": both families, "::1": IPv6 only
    int listen_port = 0;                   // 0: one the kernel chooses
    int port = 0;
    std::vector<conn_t> accepted;
    std::vector<std::string> received; // payloads in arrival order
    std::vector<int> closes;           // close reasons of its connections
    bool refuse_connections = false;   // the acceptwatcher refuses (closed before any answer)
    int refused = 0;                   // connections it refused so
    bool greet = false;                // a record goes to each connection as it is accepted

    bool start();
    // The same over TLS with this certificate and key (PEM files).
    bool start_tls(const std::string &certificate, const std::string &key);
    void stop();
    conn_t last() const;
    bool send(const Rec &r); // on the newest connection
    // Client payloads with that command id.
    std::vector<std::string> of(int32_t id) const;
};

class ClientWorld : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The clocks: wall seconds (session) and the log's local time.
    static void clock_set(int64_t seconds);
    static void clock_advance(int64_t seconds);
    static void local_time_set(int year, int month, int day, int hour, int minute, int second);

    int dispatch(const Rec &r);
    // One frame: every object's on_draw, then the update pass (flights move and land).
    void draw_frames(int n);
    // Session ticks until the condition holds (bounded by count and wall time).
    bool tick_until(const std::function<bool()> &condition, int max_ticks = 5000);
    // The settings of a user who wants to log in to the test server.
    void use_server(const TestServer &s, const char *nickname = "tester");
    // A logged-in session on the test server with this own id (login done by the server).
    bool log_in(TestServer &s, uint32_t own_id);

    std::vector<TextLineSeen> text_lines_seen() const;
    std::string log_folder() const
    {
        return folder;
    }
    // A log folder that cannot be made (a file stands where its parent would be), so every
    // write into it fails ("Not a directory").
    std::string unwritable_folder() const;
    std::string read_log(const std::string &name) const;

    static ShellRecord shell;
    std::unique_ptr<TempFolder> temp;
    std::string folder;
};

} // namespace cw
