// qel-echo: the client. Sends numbered records, checks that each comes back unchanged and
// in order, and reports.
#include "engine/include/qel.h"
#include "examples/qel-echo/echo.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

enum {
    PATIENCE_SECONDS = 10,        // give up after this long without progress
    CLOSE_HEARTBEATS_MAX = 10000, // heartbeats allowed for the goodbye
};

struct ClientState {
    long count = 0;
    int size = 0;
    long sent = 0;
    long received = 0;
    bool mismatch = false;
    bool lost = false;
    int lost_reason = 0;
    bool ready = false; // the connection could take records once (connected, keys agreed)
    std::vector<unsigned char> expected;
    Clock::time_point last_progress;
};

ClientState state;

// The payload of record number index: its number first, then a pattern that moves with
// it, so that a lost, repeated or reordered record cannot look right.
void fill_payload(long index, std::vector<unsigned char> &out)
{
    for (size_t k = 0; k < out.size(); k++)
        out[k] = (unsigned char)(index * 131 + (long)k * 7 + (long)(k >> 8));
    for (size_t k = 0; k < out.size() && k < 4; k++)
        out[k] = (unsigned char)(index >> (24 - 8 * k));
}

int check_record(qel_conn *, uint32_t, const unsigned char *payload, int length)
{
    fill_payload(state.received, state.expected);
    bool same = length == state.size;
    for (int k = 0; same && k < length; k++)
        same = payload[k] == state.expected[(size_t)k];
    if (!same) {
        state.mismatch = true;
        fprintf(stderr, "qel-echo: record %ld came back changed or out of order\n", state.received);
        return -1; // a protocol error: the engine ends the connection
    }
    state.received++;
    state.last_progress = Clock::now();
    return 0;
}

void connection_lost(qel_conn *, uint32_t, int reason)
{
    state.lost = true;
    state.lost_reason = reason;
}

// Queues records while the connection has room for a whole one.
void send_more(conn_t handle, std::vector<unsigned char> &payload)
{
    if (qel_conn_writable(handle.conn, handle.serial) > 0) state.ready = true;
    while (state.sent < state.count &&
           qel_conn_writable(handle.conn, handle.serial) >= state.size + 2) {
        fill_payload(state.sent, payload);
        if (qel_protocol_write_bin16(handle.conn, handle.serial, payload.data(), state.size) < 0)
            return;
        state.sent++;
        state.last_progress = Clock::now();
    }
}

// The main loop: write what fits, heartbeat, stop when all came back or nothing moves.
bool exchange(conn_t handle)
{
    std::vector<unsigned char> payload((size_t)state.size);
    state.last_progress = Clock::now();
    while (state.received < state.count && !state.mismatch && !state.lost) {
        long before = state.received;
        send_more(handle, payload);
        qel_heartbeat();
        // A refused key exchange ends the connection without a closewatcher call.
        if (!state.lost && !qel_conn_is_valid(handle.conn, handle.serial)) state.lost = true;
        echo_pause_if_idle(state.received != before);
        if (Clock::now() - state.last_progress > std::chrono::seconds(PATIENCE_SECONDS)) {
            fprintf(stderr, "qel-echo: no progress for %d s\n", PATIENCE_SECONDS);
            return false;
        }
    }
    return state.received == state.count;
}

// Closes the connection and lets the engine flush and free it.
void say_goodbye(conn_t handle)
{
    qel_conn_close(handle.conn, handle.serial);
    for (int i = 0; i < CLOSE_HEARTBEATS_MAX && qel_conn_is_valid(handle.conn, handle.serial); i++)
        qel_heartbeat();
}

} // namespace

int echo_run_client(const EchoOptions &options)
{
    state.count = options.count;
    state.size = (int)options.size;
    state.expected.resize((size_t)state.size);
    int send_buffer = 2 * (state.size + 2) < 2048 ? 2048 : 2 * (state.size + 2);
    tcpcontext *context =
        qel_tcpcontext_create(0, nullptr, 0, 1, QEL_BIN16_MAX_PAYLOAD + 2, send_buffer, 315360000,
                              options.flags, options.key_length, 1, 1, 0);
    if (context == nullptr) {
        fprintf(stderr, "qel-echo: cannot create the client context (status %d)\n", qel_errno);
        return 1;
    }
    qel_tcpcontext_set_conn_parser(context, qel_protocol_parser_bin16, check_record);
    qel_tcpcontext_set_watchers(context, nullptr, connection_lost);
    qel_tcpcontext_set_parse_iterations(context, 64);
    conn_t handle = qel_tcpcontext_connect(context, options.host.c_str(), options.port);
    if (handle.conn == nullptr) {
        fprintf(stderr, "qel-echo: cannot connect to %s:%d (status %d)\n", options.host.c_str(),
                options.port, qel_errno);
        return 1;
    }
    if (options.flags != 0)
        printf("qel-echo: records travel %s\n", echo_describe_encryption(options).c_str());
    Clock::time_point start = Clock::now();
    bool ok = exchange(handle);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (state.lost && !ok && !state.ready && options.flags != 0)
        fprintf(stderr,
                "qel-echo: the connection to %s:%d ended before it was ready: the key exchange "
                "failed (do both ends use the same --cipher, --key-length and directions?)\n",
                options.host.c_str(), options.port);
    else if (state.lost && !ok)
        fprintf(stderr, "qel-echo: the connection to %s:%d ended (reason %d)\n",
                options.host.c_str(), options.port, state.lost_reason);
    if (qel_conn_is_valid(handle.conn, handle.serial)) say_goodbye(handle);
    printf("qel-echo: %ld of %ld records of %d bytes came back unchanged and in order "
           "(%.3f s, %.0f records/s)\n",
           state.received, state.count, state.size, seconds,
           seconds > 0 ? (double)state.received / seconds : 0.0);
    return ok ? 0 : 1;
}
