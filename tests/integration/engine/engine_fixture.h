// The shared set-up of the engine's socket tests: one engine per process, contexts made
// per test and destroyed after it, callbacks that record what they see, an injected
// clock, heartbeat loops bounded by count and time, and a plain blocking peer socket.
#ifndef TEST_ENGINE_FIXTURE_H
#define TEST_ENGINE_FIXTURE_H

#include "engine/conn.h"
#include "engine/include/qel.h"
#include "engine/tcp.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fx
{

enum Side { SERVER, CLIENT };

struct Record {
    Side side;
    uint32_t serial;
    std::string payload;
};

struct Closed {
    Side side;
    uint32_t serial;
    int reason;
};

// What the callbacks saw, and how they answer.
struct World {
    std::vector<Record> records;
    std::vector<Closed> closes;
    std::vector<conn_t> accepted;
    int finalized = 0;
    bool server_echo = false;
    int accept_result = 0;
    // Optional extra behaviour of the server's record handler; its result is returned.
    std::function<int(qel_conn *, uint32_t, const std::string &)> server_hook;

    std::vector<std::string> payloads(Side side) const
    {
        std::vector<std::string> out;
        for (const Record &r : records)
            if (r.side == side) out.push_back(r.payload);
        return out;
    }
    const Closed *closed(Side side, uint32_t serial) const
    {
        for (const Closed &c : closes)
            if (c.side == side && c.serial == serial) return &c;
        return nullptr;
    }
};

World &world();

int server_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length);
int client_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length);
// The watchers and the finalizer: each notes what it saw in world().
void server_closed(qel_conn *conn, uint32_t serial, int reason);
void client_closed(qel_conn *conn, uint32_t serial, int reason);
int server_accepted(qel_conn *conn, uint32_t serial);
void finalized(qel_conn *conn, uint32_t serial);

// A plain blocking TCP socket on 127.0.0.1, the engine's peer in tests that need exact
// control over what arrives when.
struct RawPeer {
    int fd = -1;
    ~RawPeer();
    bool connect_to(int port, int rcvbuf = 0);
    bool send_bytes(const std::string &bytes);
    // Reads what arrives within the time; "" on timeout, and sets eof when the peer closed.
    std::string receive(int timeout_ms, bool *eof = nullptr);
    void close_now();
};

class EngineIo : public ::testing::Test
{
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A server on 127.0.0.1 (or the bind address given) with an ephemeral port (in port).
    tcpcontext *make_server(int max_connections = 4, int32_t recv = 4096, int32_t send = 4096,
                            int32_t timeout = 60, const char *address = "127.0.0.1");
    tcpcontext *make_client(int max_connections = 4, int32_t recv = 4096, int32_t send = 4096,
                            int32_t timeout = 315360000);
    conn_t connect(tcpcontext *client);
    // Connects the raw peer to the server and returns the server's handle of it (invalid,
    // with a failure, when it was not accepted).
    conn_t accept_peer(RawPeer *peer, int rcvbuf = 0);
    // Heartbeats until done() holds; false after max_beats or max_seconds.
    bool pump(const std::function<bool()> &done, int max_beats = 2000000, double max_seconds = 10);
    // Heartbeats while a thread reads the peer's socket until n bytes came: what it got.
    std::string read_while_pumping(RawPeer &peer, size_t n);
    void beats(int n);
    // Writes every payload on the client handle h as its room allows, while the server's
    // handler echoes them; the test fails unless both ends saw all of them, in order, within
    // the bounds.
    void echo(conn_t h, const std::vector<std::string> &payloads, int max_beats = 2000000,
              double max_seconds = 20);
    // Moves the injected engine clock on and refreshes the engine's view of it.
    void advance(int seconds);

    int port = 0;
    std::vector<tcpcontext *> contexts;
};

bool valid(const conn_t &handle);
// n bytes that differ from record to record (seed) and from byte to byte (step, and a slow
// drift that breaks the period).
std::string pattern(size_t n, int seed, int step = 7, int drift = 253);
std::string bin16(const std::string &payload);

} // namespace fx

#endif
