// load_worker: the epoll loop of one generator thread. Plain non-blocking sockets (and
// OpenSSL on them for the TLS clients), so the generator spends little per message and the
// figures are the server's.
#include "bench/server_load/load_worker.h"

#include "bench/server_load/load_tls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace
{

#define CLIENT_IDLE       0 // not connected yet
#define CLIENT_CONNECTING 1
#define CLIENT_HANDSHAKE  2 // TLS
#define CLIENT_LOGGING_IN 3
#define CLIENT_READY      4
#define CLIENT_CLOSED     5

// Room for a burst of list records or flights between two reads, and for a few texts that
// the kernel would not take at once.
const int client_in_buffer = 16384;
const int client_out_buffer = 4096;
const int events_per_wait = 256;

struct LoadClient {
    int fd;
    int index; // the client's number in the whole run
    int state;
    int watching_output;
    int holds_login_slot;
    ssl_st *tls;            // null: plain
    uint32_t next_seq;      // the running number of its next text
    int64_t send_offset_ns; // its place in the sending cycle
    int in_length;
    int out_length;
    unsigned char in[client_in_buffer];
    unsigned char out[client_out_buffer];
};

struct WorkerState {
    LoadWorker *worker;
    LoadRun *run;
    LoadClient *clients;
    int count;
    int epoll_fd;
    int next_connect;
    uint64_t rng;
    int64_t interval_ns;
    int send_cursor;
    int64_t send_cycle;
    // For each own client and each sender, 1 + the running number of the last text received.
    uint32_t *last_seq;
};

uint64_t next_random(WorkerState *st)
{
    // xorshift64*: cheap and good enough to spread addressees evenly.
    st->rng ^= st->rng >> 12;
    st->rng ^= st->rng << 25;
    st->rng ^= st->rng >> 27;
    return st->rng * 2685821657736338717ull;
}

void note_error(WorkerState *st, const char *format, ...) __attribute__((format(printf, 2, 3)));
void note_error(WorkerState *st, const char *format, ...)
{
    LoadWorkerResult *r = &st->worker->result;
    if (r->error[0] != '\0') return;
    va_list args;
    va_start(args, format);
    vsnprintf(r->error, sizeof r->error, format, args);
    va_end(args);
}

int take_login_slot(LoadRun *run)
{
    int free_slots = run->login_slots.load();
    while (free_slots > 0) {
        if (run->login_slots.compare_exchange_weak(free_slots, free_slots - 1)) return 1;
    }
    return 0;
}

void give_login_slot(WorkerState *st, LoadClient *c)
{
    if (!c->holds_login_slot) return;
    c->holds_login_slot = 0;
    st->run->login_slots.fetch_add(1);
}

void watch(WorkerState *st, LoadClient *c, int output)
{
    if (c->watching_output == output) return;
    epoll_event ev = {};
    ev.events = EPOLLIN | (output ? (uint32_t)EPOLLOUT : 0u);
    ev.data.u32 = (uint32_t)(c - st->clients);
    epoll_ctl(st->epoll_fd, EPOLL_CTL_MOD, c->fd, &ev);
    c->watching_output = output;
}

void close_client(WorkerState *st, LoadClient *c, const char *why)
{
    if (c->state == CLIENT_CLOSED) return;
    int during_login = c->state != CLIENT_READY;
    give_login_slot(st, c);
    load_tls_close(c->tls);
    c->tls = nullptr;
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    c->state = CLIENT_CLOSED;
    if (st->run->phase.load() == LOAD_PHASE_END) return;
    note_error(st, "client %d: %s", c->index, why);
    if (during_login) {
        st->run->failed.fetch_add(1);
    } else {
        st->worker->result.closed++;
    }
}

// Bytes to the socket or through the TLS stream: how many it took (0: none now), or -1 after
// closing the client.
int client_write(WorkerState *st, LoadClient *c, const unsigned char *bytes, int length)
{
    if (c->tls != nullptr) {
        int n = load_tls_write(c->tls, bytes, length);
        if (n > 0) return n;
        if (n == LOAD_TLS_WANTS_READ || n == LOAD_TLS_WANTS_WRITE) return 0;
        close_client(st, c, load_tls_reason());
        return -1;
    }
    ssize_t n = send(c->fd, bytes, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return (int)n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    close_client(st, c, strerror(errno));
    return -1;
}

// Bytes from the socket or out of the TLS stream: their count (0: none now), or -1 after
// closing the client.
int client_read(WorkerState *st, LoadClient *c, unsigned char *into, int room)
{
    if (c->tls != nullptr) {
        int n = load_tls_read(c->tls, into, room);
        if (n > 0) return n;
        if (n == LOAD_TLS_WANTS_READ || n == LOAD_TLS_WANTS_WRITE) return 0;
        close_client(st, c, n == 0 ? "the server closed the connection" : load_tls_reason());
        return -1;
    }
    ssize_t n = recv(c->fd, into, (size_t)room, MSG_DONTWAIT);
    if (n > 0) return (int)n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    close_client(st, c, n == 0 ? "the server closed the connection" : strerror(errno));
    return -1;
}

// Writes what the kernel takes now and keeps the rest. 0, or -1 when the rest does not fit.
int send_bytes(WorkerState *st, LoadClient *c, const unsigned char *bytes, int length)
{
    if (c->out_length > 0) {
        if (c->out_length + length > client_out_buffer) return -1;
        memcpy(c->out + c->out_length, bytes, (size_t)length);
        c->out_length += length;
        return 0;
    }
    int n = client_write(st, c, bytes, length);
    if (n < 0) return 0;
    if (n < length) {
        memcpy(c->out, bytes + n, (size_t)(length - n));
        c->out_length = length - n;
        watch(st, c, 1);
    }
    return 0;
}

void flush_output(WorkerState *st, LoadClient *c)
{
    if (c->out_length == 0) return;
    int n = client_write(st, c, c->out, c->out_length);
    if (n <= 0) return;
    memmove(c->out, c->out + n, (size_t)(c->out_length - n));
    c->out_length -= n;
    if (c->out_length == 0) watch(st, c, 0);
}

// Every second client, the odd ones, when the run has a TLS port.
bool uses_tls(const WorkerState *st, const LoadClient *c)
{
    return st->run->tls_context != nullptr && (c->index & 1) != 0;
}

void send_login(WorkerState *st, LoadClient *c)
{
    c->state = CLIENT_LOGGING_IN;
    watch(st, c, 0);
    unsigned char login[256];
    int length = st->run->wire->login(login, (int)sizeof login, c->index);
    if (length < 0 || send_bytes(st, c, login, length) != 0) close_client(st, c, "login too long");
}

void continue_handshake(WorkerState *st, LoadClient *c)
{
    int status = load_tls_handshake(c->tls);
    if (status == 1) {
        send_login(st, c);
    } else if (status == LOAD_TLS_FAILED) {
        close_client(st, c, load_tls_reason());
    } else {
        watch(st, c, status == LOAD_TLS_WANTS_WRITE);
    }
}

void start_connect(WorkerState *st, LoadClient *c)
{
    const LoadOptions *o = st->run->options;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    int spread = c->index % (1 + o->also_count);
    int port = spread == 0 ? o->port : o->also_ports[spread - 1];
    if (uses_tls(st, c)) port = o->tls_port;
    address.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, o->host, &address.sin_addr);
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    c->holds_login_slot = 1;
    if (c->fd < 0) {
        close_client(st, c, strerror(errno));
        return;
    }
    int one = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event ev = {};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u32 = (uint32_t)(c - st->clients);
    epoll_ctl(st->epoll_fd, EPOLL_CTL_ADD, c->fd, &ev);
    c->watching_output = 1;
    c->state = CLIENT_CONNECTING;
    if (connect(c->fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        close_client(st, c, strerror(errno));
}

void on_connected(WorkerState *st, LoadClient *c)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        close_client(st, c, error != 0 ? strerror(error) : "connect failed");
        return;
    }
    if (!uses_tls(st, c)) {
        send_login(st, c);
        return;
    }
    c->tls = load_tls_stream(st->run->tls_context, c->fd);
    if (c->tls == nullptr) {
        close_client(st, c, load_tls_reason());
        return;
    }
    c->state = CLIENT_HANDSHAKE;
    continue_handshake(st, c);
}

void on_logged_in(WorkerState *st, LoadClient *c, uint32_t user_id)
{
    if (c->state != CLIENT_LOGGING_IN) return;
    c->state = CLIENT_READY;
    give_login_slot(st, c);
    st->run->user_ids[c->index] = user_id;
    int64_t now = load_now_ns();
    int64_t last = st->run->last_login_ns.load();
    while (last < now && !st->run->last_login_ns.compare_exchange_weak(last, now)) {
    }
    st->run->logged_in.fetch_add(1);
}

// A text that is not above the last one of its sender came twice or overtook an earlier one.
void check_order(WorkerState *st, LoadClient *c, const LoadEvent *e)
{
    LoadWorkerResult *r = &st->worker->result;
    uint32_t clients = (uint32_t)st->run->options->clients;
    if (!e->has_origin || e->sender >= clients) {
        note_error(st, "a text without its sender and number");
        r->disordered++;
        return;
    }
    uint32_t *last = &st->last_seq[(size_t)(c - st->clients) * clients + e->sender];
    if (e->seq + 1 <= *last) {
        r->disordered++;
    } else {
        *last = e->seq + 1;
    }
}

void on_text(WorkerState *st, LoadClient *c, const LoadEvent *e, int64_t now)
{
    LoadWorkerResult *r = &st->worker->result;
    r->delivered_all++;
    check_order(st, c, e);
    if (now < st->run->window_start_ns || now >= st->run->window_end_ns) return;
    r->delivered++;
    if (e->stamp_ns < 0) {
        note_error(st, "a text without its send time");
        return;
    }
    if (r->latency_count < r->latency_capacity)
        r->latencies_ns[r->latency_count++] = now - e->stamp_ns;
}

void handle_event(WorkerState *st, LoadClient *c, LoadEvent *e, int64_t now)
{
    switch (e->kind) {
    case LOAD_EVENT_LOGGED_IN: on_logged_in(st, c, e->user_id); break;
    case LOAD_EVENT_TEXT: on_text(st, c, e, now); break;
    case LOAD_EVENT_FANOUT:
        if (now >= st->run->window_start_ns && now < st->run->window_end_ns)
            st->worker->result.fanout++;
        break;
    case LOAD_EVENT_PING:
        send_bytes(st, c, reinterpret_cast<const unsigned char *>(e->reply), e->reply_length);
        break;
    case LOAD_EVENT_REFUSED: close_client(st, c, "login refused"); break;
    case LOAD_EVENT_ERROR: close_client(st, c, "protocol error or ERROR from the server"); break;
    default: break;
    }
}

// Cuts the whole messages out of the input buffer and keeps the rest. 0, or -1 after closing.
int take_messages(WorkerState *st, LoadClient *c, int64_t now)
{
    int position = 0;
    LoadEvent event;
    while (c->state != CLIENT_CLOSED) {
        int used = st->run->wire->next_event(c->in + position, c->in_length - position,
                                             client_in_buffer, &event);
        if (used < 0) {
            close_client(st, c, "a message longer than the receive buffer");
            return -1;
        }
        if (used == 0) break;
        position += used;
        handle_event(st, c, &event, now);
    }
    if (c->state == CLIENT_CLOSED) return -1;
    memmove(c->in, c->in + position, (size_t)(c->in_length - position));
    c->in_length -= position;
    return 0;
}

// A plain socket is read once (epoll tells again while bytes wait); a TLS stream until it
// has nothing more, since the records it already holds do not show in epoll.
void on_readable(WorkerState *st, LoadClient *c)
{
    for (;;) {
        int n = client_read(st, c, c->in + c->in_length, client_in_buffer - c->in_length);
        if (n <= 0) return;
        c->in_length += n;
        if (take_messages(st, c, load_now_ns()) != 0 || c->tls == nullptr) return;
    }
}

// The addressee of the next text: another load client or one of the real clients, each as
// likely. Its index (-1 for a real client) and user id; *also its place in --also-address.
int pick_addressee(WorkerState *st, const LoadClient *from, uint32_t *id, int *also)
{
    const LoadOptions *o = st->run->options;
    int others = o->clients - 1;
    int pick = (int)(next_random(st) % (uint64_t)(others + o->also_id_count));
    *also = -1;
    if (pick >= others) {
        *also = pick - others;
        *id = o->also_ids[*also];
        return -1;
    }
    int to = pick >= from->index ? pick + 1 : pick;
    *id = st->run->user_ids[to];
    return to;
}

void send_text(WorkerState *st, LoadClient *from)
{
    LoadRun *run = st->run;
    uint32_t to_id = 0;
    int also = -1;
    int to = pick_addressee(st, from, &to_id, &also);
    unsigned char record[256];
    int64_t now = load_now_ns();
    int length = run->wire->text(record, (int)sizeof record, to, to_id, now, (uint32_t)from->index,
                                 from->next_seq);
    LoadWorkerResult *r = &st->worker->result;
    if (length < 0 || send_bytes(st, from, record, length) != 0) {
        r->unsent++;
        return;
    }
    from->next_seq++;
    r->sent_total++;
    if (also >= 0) r->also_sent[also]++;
    if (now >= run->window_start_ns && now < run->window_end_ns) r->sent++;
}

// Sends every text that is due; returns the milliseconds until the next one.
int send_due_texts(WorkerState *st, int64_t now)
{
    for (;;) {
        LoadClient *c = &st->clients[st->send_cursor];
        int64_t due = st->run->send_start_ns + st->send_cycle * st->interval_ns + c->send_offset_ns;
        if (due > now) return (int)((due - now + 999999) / 1000000);
        if (c->state == CLIENT_READY) {
            send_text(st, c);
        } else {
            st->worker->result.unsent++;
        }
        if (++st->send_cursor == st->count) {
            st->send_cursor = 0;
            st->send_cycle++;
        }
    }
}

void start_logins(WorkerState *st)
{
    while (st->next_connect < st->count && take_login_slot(st->run))
        start_connect(st, &st->clients[st->next_connect++]);
}

void on_socket_event(WorkerState *st, const epoll_event *ev)
{
    LoadClient *c = &st->clients[ev->data.u32];
    if (c->state == CLIENT_CLOSED) return;
    if (c->state == CLIENT_CONNECTING) {
        if (ev->events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) on_connected(st, c);
        return;
    }
    if (c->state == CLIENT_HANDSHAKE) {
        continue_handshake(st, c);
        return;
    }
    if (ev->events & (EPOLLIN | EPOLLERR | EPOLLHUP)) on_readable(st, c);
    // A TLS write may have waited for the server's bytes rather than for room.
    if (c->state != CLIENT_CLOSED && ((ev->events & EPOLLOUT) || c->tls != nullptr))
        flush_output(st, c);
}

int setup(WorkerState *st, LoadWorker *w)
{
    memset(st, 0, sizeof *st);
    st->worker = w;
    st->run = w->run;
    st->count = w->client_count;
    st->rng = w->seed | 1;
    st->interval_ns = (int64_t)(1e9 / w->run->options->rate);
    st->clients = static_cast<LoadClient *>(calloc((size_t)st->count, sizeof(LoadClient)));
    // Touched only where texts arrive: about 4 bytes per text received, at most K x K.
    st->last_seq = static_cast<uint32_t *>(
        calloc((size_t)st->count * (size_t)w->run->options->clients, sizeof(uint32_t)));
    st->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    LoadWorkerResult *r = &w->result;
    double expected = w->client_count * w->run->options->rate * w->run->options->seconds;
    r->latency_capacity = (uint64_t)(expected * 3) + 4096;
    r->latencies_ns = static_cast<int64_t *>(malloc(r->latency_capacity * sizeof(int64_t)));
    if (st->clients == nullptr || st->last_seq == nullptr || st->epoll_fd < 0 ||
        r->latencies_ns == nullptr)
        return -1;
    for (int i = 0; i < st->count; i++) {
        LoadClient *c = &st->clients[i];
        c->fd = -1;
        c->index = w->first_client + i;
        // Evenly spread over the cycle, each with a random place inside its share.
        double place = (i + (double)(next_random(st) % 1000000) / 1e6) / st->count;
        c->send_offset_ns = (int64_t)(place * (double)st->interval_ns);
    }
    return 0;
}

} // namespace

int64_t load_now_ns(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void load_worker_run(LoadWorker *w)
{
    WorkerState st;
    int ready = setup(&st, w) == 0;
    if (!ready) {
        note_error(&st, "out of memory or no epoll");
        w->run->failed.fetch_add(1);
    }
    epoll_event events[events_per_wait];
    while (ready) {
        int phase = w->run->phase.load();
        if (phase == LOAD_PHASE_END) break;
        int wait_ms = phase == LOAD_PHASE_STOP ? 10 : 1;
        if (phase == LOAD_PHASE_LOGIN) start_logins(&st);
        if (phase == LOAD_PHASE_SEND) wait_ms = send_due_texts(&st, load_now_ns());
        if (wait_ms > 10) wait_ms = 10;
        int n = epoll_wait(st.epoll_fd, events, events_per_wait, wait_ms);
        for (int i = 0; i < n; i++)
            on_socket_event(&st, &events[i]);
    }
    for (int i = 0; st.clients != nullptr && i < st.count; i++) {
        load_tls_close(st.clients[i].tls);
        if (st.clients[i].fd >= 0) close(st.clients[i].fd);
    }
    if (st.epoll_fd >= 0) close(st.epoll_fd);
    free(st.clients);
    free(st.last_seq);
}
