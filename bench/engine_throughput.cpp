// engine_throughput: records per second and MB/s from a client context to a server context
// over 127.0.0.1, beside plain blocking sockets moving the same bytes in the same run, and
// the engine's allocations once the connection is set up (through the memory hooks), and
// the cost of wiping received bytes once they are consumed.
#include "engine/include/qel.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Bumped for every call the engine makes through the malloc hook. main copies it after set-up, and
// the growth since then is the steady-state figure that decides the exit status. A plain long is
// enough because the one extra thread, the sender in run_raw, makes no engine calls.
long engine_mallocs;

void *counting_malloc(size_t size)
{
    engine_mallocs++;
    return malloc(size);
}

struct Received {
    long records = 0;
    long bytes = 0;
};
// One tally shared by all the engine pairs, so only one pair may carry traffic at a time and
// run_engine must clear it before each run.
Received received;

int count_record(qel_conn *, uint32_t, const unsigned char *, int length)
{
    received.records++;
    received.bytes += length;
    return 1; // try the next record when the context parses more than one per heartbeat
}

struct Figures {
    double seconds = 0;
    long records = 0;
    int size = 0;
    double records_per_second() const
    {
        return seconds > 0 ? (double)records / seconds : 0;
    }
    // Counts the 2-byte length in front of each record, in units of 10^6 bytes: 40000 records of
    // 2000 bytes in 0.1 s give 40000 * 2002 / 0.1 / 1e6 = 800.8 MB/s.
    double megabytes_per_second() const
    {
        return seconds > 0 ? (double)records * (size + 2) / seconds / 1e6 : 0;
    }
};

struct EnginePair {
    tcpcontext *server = nullptr;
    tcpcontext *client = nullptr;
    conn_t handle{nullptr, 0};
};

// Builds both ends in this process and returns true only once the connection is usable from both
// sides. The server is created with port 0, so the client has to ask for the port it really got;
// that also lets several pairs exist side by side.
bool set_up_engine(EnginePair &pair, int parse_iterations, int wipe = 0)
{
    pair.server = qel_tcpcontext_create(1, "127.0.0.1", 0, 1, 65536, 4096, 3600, 0, 0, 1, 0, 0);
    pair.client = qel_tcpcontext_create(0, nullptr, 0, 1, 4096, 65536, 3600, 0, 0, 1, 0, 0);
    if (pair.server == nullptr || pair.client == nullptr) return false;
    qel_tcpcontext_set_conn_parser(pair.server, qel_protocol_parser_bin16, count_record);
    qel_tcpcontext_set_conn_parser(pair.client, qel_protocol_parser_bin16, count_record);
    qel_tcpcontext_set_parse_iterations(pair.server, parse_iterations);
    qel_tcpcontext_set_wipe_received(pair.server, wipe);
    pair.handle =
        qel_tcpcontext_connect(pair.client, "127.0.0.1", qel_tcpcontext_local_port(pair.server));
    if (pair.handle.conn == nullptr) return false;
    // The connect and the accept both progress through heartbeats of this one thread, so neither
    // side may be waited for alone. The bound turns a connection that never completes into a false
    // return instead of a hang.
    for (int i = 0; i < 100000; i++) {
        qel_heartbeat();
        if (qel_conn_writable(pair.handle.conn, pair.handle.serial) > 0 &&
            qel_tcpcontext_connection_count(pair.server) == 1)
            return true;
    }
    return false;
}

// Keeps the send side topped up and runs heartbeats until the server has parsed count records.
// Ending on records received, not sent, leaves nothing in flight for the next run on the same
// pair. If the connection drops, the figures cover only what arrived.
Figures run_engine(EnginePair &pair, int size, long count)
{
    std::vector<unsigned char> payload((size_t)size, 0x5a);
    received = Received();
    long sent = 0;
    conn_t h = pair.handle;
    Clock::time_point start = Clock::now();
    while (received.records < count) {
        // A record is queued only when it fits together with its 2-byte length, so size 100 needs
        // 102 bytes of room. When room runs out, the heartbeat below has to move data first.
        while (sent < count && qel_conn_writable(h.conn, h.serial) >= size + 2) {
            qel_protocol_write_bin16(h.conn, h.serial, payload.data(), size);
            sent++;
        }
        qel_heartbeat();
        // Without this check a dead connection would spin here forever, as the received count
        // could no longer reach its goal.
        if (!qel_conn_is_valid(h.conn, h.serial)) break;
    }
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.records = received.records;
    f.size = size;
    return f;
}

// Plain blocking sockets: one thread sends the same framed bytes, this one receives them
// and walks the 2-byte lengths, so both sides do what the engine's pair does.
Figures run_raw(int size, long count)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    listen(listener, 1);
    // The bind used port 0, so this writes the port the system picked back into sa, which the
    // sender thread then connects to.
    getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &length);
    // Holds 256 framed records back to back, so one send carries a whole batch. The length goes
    // high byte first: 2000 is stored as 7, 208.
    std::vector<unsigned char> framed((size_t)(size + 2) * 256);
    for (size_t i = 0; i < framed.size(); i += (size_t)size + 2) {
        framed[i] = (unsigned char)(size >> 8);
        framed[i + 1] = (unsigned char)size;
        memset(&framed[i + 2], 0x5a, (size_t)size);
    }
    Clock::time_point start = Clock::now();
    std::thread sender([&] {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        // Sends whole batches and then the remainder: 40000 records make 156 batches of 256 and a
        // last one of 64.
        for (long left = count; left > 0;) {
            long n = left < 256 ? left : 256;
            send(s, framed.data(), (size_t)n * (size + 2), MSG_NOSIGNAL);
            left -= n;
        }
        // Closing the socket is what ends the receive loop: recv returns 0 once the remaining
        // bytes have been read.
        close(s);
    });
    int r = accept(listener, nullptr, nullptr);
    // The largest record a 2-byte length can describe takes 65535 + 2 bytes, which fits. An
    // unfinished record therefore always leaves room for the next recv.
    std::vector<unsigned char> buffer(65536 + 2);
    long records = 0;
    size_t have = 0;
    for (;;) {
        ssize_t got = recv(r, buffer.data() + have, buffer.size() - have, 0);
        if (got <= 0) break;
        have += (size_t)got;
        size_t at = 0;
        while (have - at >= 2) {
            size_t l = (size_t)(buffer[at] << 8 | buffer[at + 1]);
            if (have - at < l + 2) break;
            at += l + 2;
            records++;
        }
        memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.records = records;
    f.size = size;
    // The thread uses framed and sa by reference, and destroying a joinable std::thread ends the
    // program, so the join has to come before the return.
    sender.join();
    close(r);
    close(listener);
    return f;
}

void nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Counts the whole records in buffer[0, have) and keeps the rest at the front.
long walk_records(std::vector<unsigned char> &buffer, size_t &have)
{
    // With records of 100 bytes and have = 250, two records end at 204, the 46 bytes left over
    // move to the front and 2 is returned.
    long records = 0;
    size_t at = 0;
    while (have - at >= 2) {
        size_t l = (size_t)(buffer[at] << 8 | buffer[at + 1]);
        if (have - at < l + 2) break;
        at += l + 2;
        records++;
    }
    memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
    return records;
}

// The engine's own limit in one thread: both ends of a connection in one epoll set,
// level-triggered, at most one 8 KB send and one 8 KB receive per step, as the engine moves
// at most one chunk per connection per heartbeat.
Figures run_epoll_pair(int size, long count)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &length);
    int out = socket(AF_INET, SOCK_STREAM, 0);
    connect(out, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    int in = accept(listener, nullptr, nullptr);
    // Switched only after connect and accept, which are meant to block. From here one thread
    // serves both ends, so a send blocked on a full socket would stop the receives that could
    // empty it.
    nonblocking(out);
    nonblocking(in);
    int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.fd = out;
    epoll_ctl(ep, EPOLL_CTL_ADD, out, &ev);
    ev.events = EPOLLIN;
    ev.data.fd = in;
    epoll_ctl(ep, EPOLL_CTL_ADD, in, &ev);
    // A ring of 64 whole records. Wrapping from its end to its start keeps the framing intact,
    // even when a send stops in the middle of a record.
    std::vector<unsigned char> stream((size_t)(size + 2) * 64);
    for (size_t i = 0; i < stream.size(); i += (size_t)size + 2) {
        stream[i] = (unsigned char)(size >> 8);
        stream[i + 1] = (unsigned char)size;
        memset(&stream[i + 2], 0x5a, (size_t)size);
    }
    const size_t chunk = 8192;
    std::vector<unsigned char> buffer(65536 + 2);
    size_t have = 0;
    long records = 0;
    long long to_send = (long long)count * (size + 2);
    size_t offset = 0;
    Clock::time_point start = Clock::now();
    while (records < count) {
        epoll_event ready[2];
        int n = epoll_wait(ep, ready, 2, 100);
        for (int i = 0; i < n; i++) {
            if (ready[i].data.fd == out && to_send > 0) {
                size_t want = chunk;
                if ((long long)want > to_send) want = (size_t)to_send;
                // Never reads past the ring's end. For 100-byte records the ring is 6528 bytes, so
                // this limit, not the 8192-byte chunk, sets the largest send.
                if (want > stream.size() - offset) want = stream.size() - offset;
                ssize_t sent = send(out, stream.data() + offset, want, MSG_NOSIGNAL);
                if (sent > 0) {
                    to_send -= sent;
                    offset = (offset + (size_t)sent) % stream.size();
                }
                // The socket stays writable after the last byte, and level-triggered polling would
                // keep reporting it and wake the loop for nothing.
                if (to_send == 0) epoll_ctl(ep, EPOLL_CTL_DEL, out, nullptr);
            } else if (ready[i].data.fd == in) {
                size_t room = buffer.size() - have;
                ssize_t got = recv(in, buffer.data() + have, room < chunk ? room : chunk, 0);
                if (got <= 0) continue;
                have += (size_t)got;
                records += walk_records(buffer, have);
            }
        }
    }
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.records = records;
    f.size = size;
    close(ep);
    close(in);
    close(out);
    close(listener);
    return f;
}

double ratio(const Figures &f, const Figures &base)
{
    return base.megabytes_per_second() > 0 ? f.megabytes_per_second() / base.megabytes_per_second()
                                           : 0.0;
}

void print_row(const char *path, const Figures &f, const Figures &raw, const Figures &pair)
{
    printf("%6d B  %-34s %12.0f %10.1f %8.2f %9.2f\n", f.size, path, f.records_per_second(),
           f.megabytes_per_second(), ratio(f, raw), ratio(f, pair));
}

} // namespace

int main(int argc, char **argv)
{
    // "default" or "batch": only that path of the engine (five times the records) and the
    // epoll pair, for a profile of the engine's own cost.
    const char *only = argc > 1 ? argv[1] : "";
    bool one_only = strcmp(only, "default") == 0, batch_only = strcmp(only, "batch") == 0;
    // Has to be in place before qel_initialize so that the engine's start-up allocations are
    // counted as set-up.
    qel_memory_hooks.malloc_fn = counting_malloc;
    if (qel_initialize() != 0) return 1;
    EnginePair one_pair;
    EnginePair batch_pair;
    EnginePair wipe_pair;
    if (!set_up_engine(one_pair, 1) || !set_up_engine(batch_pair, 64) ||
        !set_up_engine(wipe_pair, 64, 1)) {
        fprintf(stderr, "engine_throughput: cannot set up the engine pair (status %d)\n",
                qel_errno);
        return 1;
    }
    // Taken after all three pairs are connected; any later engine malloc counts against the steady
    // state.
    long setup_mallocs = engine_mallocs;
    printf("engine_throughput: one client context -> one server context over 127.0.0.1\n");
    printf("%8s  %-34s %12s %10s %8s %9s\n", "record", "path", "records/s", "MB/s", "vs raw",
           "vs epoll");
    struct Size {
        int size;
        long count;
    } sizes[] = {{100, 200000}, {2000, 40000}};
    for (const Size &s : sizes) {
        Figures pair = run_epoll_pair(s.size, s.count);
        if (one_only || batch_only) {
            // Five times the records gives a profiler more to sample: 1000000 of 100 bytes or
            // 200000 of 2000 bytes.
            Figures f = run_engine(one_only ? one_pair : batch_pair, s.size, s.count * 5);
            // The raw sockets are not run in this mode, so the epoll pair is the base for both
            // ratio columns.
            print_row(one_only ? "qel, 1 record/heartbeat (default)"
                               : "qel, up to 64 records/heartbeat",
                      f, pair, pair);
            continue;
        }
        Figures raw = run_raw(s.size, s.count);
        Figures one = run_engine(one_pair, s.size, s.count);
        Figures many = run_engine(batch_pair, s.size, s.count);
        Figures wiped = run_engine(wipe_pair, s.size, s.count);
        print_row("qel, 1 record/heartbeat (default)", one, raw, pair);
        print_row("qel, up to 64 records/heartbeat", many, raw, pair);
        print_row("qel, 64 records/hb, received wiped", wiped, raw, pair);
        // At 800 MB/s without wiping and 760 with it, this prints 5.0 %. Noise can make it
        // negative.
        printf("%8s  wiping the received bytes costs %.1f %% of the 64-record rate\n", "",
               many.megabytes_per_second() > 0
                   ? 100.0 * (1.0 - wiped.megabytes_per_second() / many.megabytes_per_second())
                   : 0.0);
        print_row("epoll pair, 8 KB a step, 1 thread", pair, raw, pair);
        print_row("plain blocking sockets", raw, raw, pair);
    }
    printf("engine allocations: %ld during set-up, %ld in the steady state\n", setup_mallocs,
           engine_mallocs - setup_mallocs);
    // Success depends on the allocation count alone; the speeds are only reported.
    return engine_mallocs == setup_mallocs ? 0 : 1;
}
