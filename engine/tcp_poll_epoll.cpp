// tcp: the epoll back end of the poll. Every socket stays in the kernel's set with the
// interest the select sets would give it; a connection whose buffers are all empty is
// watched for reading only and not visited at all until it is ready. Connections with
// bytes to move, output waiting, a connect or a close pending are kept on a list, served
// every heartbeat as the select back end serves everyone. The idle time-out scan of the
// unvisited ones runs when the engine time (whole seconds) moves.
//
// Output is written without asking epoll first, as soon as the pass has encoded it: a
// socket nearly always has room, and asking would cost two epoll_ctl calls and a heartbeat
// per send. Only a send that met a full socket buffer makes the connection wait for epoll
// to report room, as the select sets would.
#include "engine/tcp_poll.h"

#include "engine/util.h"

namespace
{

struct Entry {
    int32_t index;
    uint32_t serial;
};

// The list being served and the one filling for the next heartbeat; each holds a live
// connection at most once (poll_queued), plus entries of records freed since.
Entry *lists[2];
int counts[2];
int capacity;
int filling;
int32_t idle_scan_time = -1;
uint32_t beat;

const uint32_t LISTEN_SERIAL = 0; // connection serials are never 0
// The program's wake descriptor: an index no pool element has, so no connection matches it.
const uint64_t WAKE_TAG = 0xFFFFFFFFFFFFFFFFull;
int wake_fd = -1;

uint64_t tag_of(int32_t index, uint32_t serial)
{
    return ((uint64_t)serial << 32) | (uint32_t)index;
}

qel_conn *conn_at(int32_t index, uint32_t serial)
{
    qel_conn *c = static_cast<qel_conn *>(qel_array_object_at(conn_pool, index));
    return c != nullptr && c->serial == serial && serial != 0 ? c : nullptr;
}

void watch(qel_conn *c, int wants)
{
    if (c->poll_wants == wants) return;
    if (osdep_epoll_watch(c->sock, c->poll_wants, wants, tag_of(c->pool_index, c->serial)) == 0)
        c->poll_wants = wants;
}

// Drops entries of freed records when the list is full; a live one is there only once.
void squeeze(int which)
{
    int kept = 0;
    for (int i = 0; i < counts[which]; i++)
        if (conn_at(lists[which][i].index, lists[which][i].serial) != nullptr)
            lists[which][kept++] = lists[which][i];
    counts[which] = kept;
}

// A connection whose output may go without epoll's word: its last send found room, and it
// is not waiting for a connect to complete (which only writability reports).
bool writes_unasked(const qel_conn *c)
{
    return !c->write_blocked && !(c->context->nonblock_connect && !c->connected);
}

bool output_unasked(qel_conn *c)
{
    return linbuf_used(conn_output(c)) > 0 && writes_unasked(c);
}

// Interest for this heartbeat of a listed connection; false when it was freed. *unasked
// is set when its output goes this heartbeat without epoll watching for room.
bool refresh_interest(qel_conn *c, bool *unasked)
{
    int wants = c->closing ? poll_closing_wants(c) : poll_open_wants(c);
    if (wants < 0) return false;
    if ((wants & OSDEP_WANT_WRITE) && writes_unasked(c)) {
        wants &= ~OSDEP_WANT_WRITE;
        c->poll_ready = OSDEP_WANT_WRITE;
        c->poll_ready_beat = beat;
        *unasked = true;
    }
    watch(c, wants);
    return true;
}

void note_ready(int n)
{
    for (int i = 0; i < n; i++) {
        uint64_t tag = 0;
        int readable = 0;
        int writable = 0;
        if (osdep_epoll_event(i, &tag, &readable, &writable) < 0) continue;
        uint32_t serial = (uint32_t)(tag >> 32);
        int32_t index = (int32_t)(uint32_t)tag;
        if (serial == LISTEN_SERIAL) continue;
        qel_conn *c = conn_at(index, serial);
        if (c == nullptr) continue;
        if (c->poll_ready_beat != beat) c->poll_ready = 0;
        c->poll_ready |= (readable && (c->poll_wants & OSDEP_WANT_READ) ? OSDEP_WANT_READ : 0) |
                         (writable && (c->poll_wants & OSDEP_WANT_WRITE) ? OSDEP_WANT_WRITE : 0);
        c->poll_ready_beat = beat;
    }
}

void serve(qel_conn *c)
{
    if (c->poll_served == beat) return;
    c->poll_served = beat;
    int ready = c->poll_ready_beat == beat ? c->poll_ready : 0;
    uint32_t serial = c->serial;
    poll_serve(c, (ready & OSDEP_WANT_READ) != 0, (ready & OSDEP_WANT_WRITE) != 0);
    if (c->serial != serial) return;
    // What the pass has just encoded leaves now, unless this heartbeat is not its turn.
    if (output_unasked(c) && c->pool_index % poll_write_divisor() == 0 &&
        (conn_io_write(c) != 0 || c->serial != serial))
        return;
    if (poll_has_work(c))
        tcp_poll_conn_busy(c);
    else
        watch(c, OSDEP_WANT_READ);
}

void serve_ready(int n, bool *listeners_ready)
{
    for (int i = 0; i < n; i++) {
        uint64_t tag = 0;
        int readable = 0;
        int writable = 0;
        if (osdep_epoll_event(i, &tag, &readable, &writable) < 0 || tag == WAKE_TAG) continue;
        uint32_t serial = (uint32_t)(tag >> 32);
        if (serial == LISTEN_SERIAL) {
            *listeners_ready = true;
            continue;
        }
        qel_conn *c = conn_at((int32_t)(uint32_t)tag, serial);
        if (c != nullptr) serve(c);
    }
}

// Connections that were not visited: the idle time-out and a negotiation's own time-out can
// only newly strike when the engine time moves, so this walk runs once per engine second. A
// negotiating connection gets its I/O pass, which checks its time-out even without bytes.
// It is also every connection's trim walk.
void idle_scan()
{
    if (qel_engine_time() == idle_scan_time) return;
    idle_scan_time = qel_engine_time();
    for (qel_conn *c = poll_first_conn(); c != nullptr; c = poll_next_conn(c)) {
        if (c->serial == 0) continue;
        conn_trim(c);
        if (c->poll_served == beat) continue;
        if (!c->closing && conn_negotiating(c)) {
            tcp_poll_conn_busy(c);
            continue;
        }
        if ((int64_t)c->last_activity < (int64_t)qel_engine_time() - c->timeout) {
            qel_log_verbose("Warning:4105 connection timeout. fd:%d sec:%d\n", c->sock, c->timeout);
            qel_conn_close(c, c->serial);
        }
    }
}

void accept_ready()
{
    for (int i = 0;; i++) {
        uint64_t tag = 0;
        int readable = 0;
        int writable = 0;
        if (osdep_epoll_event(i, &tag, &readable, &writable) < 0) break;
        if ((uint32_t)(tag >> 32) != LISTEN_SERIAL || !readable) continue;
        tcpcontext *t =
            static_cast<tcpcontext *>(qel_array_used_object_at(tcpctx_pool, (int)(uint32_t)tag));
        if (t != nullptr && t->listen) poll_accept(t);
    }
}

} // namespace

int tcp_poll_create(int max_connections, int max_contexts)
{
    if (qel_settings.poll_backend != QEL_POLL_EPOLL || lists[0] != nullptr) return 0;
    capacity = max_connections > 0 ? max_connections : 1;
    if (osdep_epoll_create(capacity + max_contexts) < 0) return util_fail(QEL_E_NOMEM);
    for (int i = 0; i < 2; i++) {
        lists[i] = static_cast<Entry *>(qel_malloc(sizeof(Entry) * (size_t)capacity));
        if (lists[i] == nullptr) return util_fail(QEL_E_NOMEM);
    }
    qel_errno = 0;
    return 0;
}

void tcp_poll_conn_busy(qel_conn *c)
{
    if (lists[0] == nullptr || c->poll_queued) return;
    if (counts[filling] >= capacity) squeeze(filling);
    if (counts[filling] >= capacity) return; // cannot happen: each live one is there once
    lists[filling][counts[filling]++] = Entry{c->pool_index, c->serial};
    c->poll_queued = 1;
}

void tcp_poll_conn_started(qel_conn *c)
{
    c->poll_wants = 0;
    c->poll_queued = 0;
    // Counted as served in this heartbeat: one started inside a poll gets its first pass in
    // the next (its socket may carry the number of one this heartbeat's wait found ready).
    c->poll_served = qel_heartbeat_count();
    c->poll_ready_beat = 0;
    c->write_blocked = 0;
    c->settled_at.plain_recv = -1;
    if (lists[0] == nullptr) return;
    watch(c, poll_open_wants(c));
    tcp_poll_conn_busy(c);
}

void tcp_poll_listen_started(tcpcontext *context)
{
    if (lists[0] == nullptr) return;
    osdep_epoll_watch(context->listen_sock, 0, OSDEP_WANT_READ,
                      tag_of(context->own_index, LISTEN_SERIAL));
}

int tcp_poll_set_wake_fd(int fd)
{
    if (lists[0] == nullptr) return util_fail(QEL_E_UNSUPPORTED);
    if (wake_fd >= 0) osdep_epoll_watch(wake_fd, OSDEP_WANT_READ, 0, WAKE_TAG);
    wake_fd = -1;
    if (fd >= 0 && osdep_epoll_watch(fd, 0, OSDEP_WANT_READ, WAKE_TAG) != 0)
        return util_fail(QEL_E_INVAL);
    wake_fd = fd;
    qel_errno = 0;
    return 0;
}

int poll_epoll_work_pending(void)
{
    for (int i = 0; i < counts[filling]; i++) {
        qel_conn *c = conn_at(lists[filling][i].index, lists[filling][i].serial);
        if (c != nullptr && (poll_needs_pass(c) || poll_close_due(c) || output_unasked(c)))
            return 1;
    }
    return 0;
}

void poll_epoll(long wait_usec)
{
    beat = qel_heartbeat_count();
    int serving = filling;
    filling = 1 - filling;
    counts[filling] = 0;
    bool pending = false;
    for (int i = 0; i < counts[serving]; i++) {
        qel_conn *c = conn_at(lists[serving][i].index, lists[serving][i].serial);
        if (c == nullptr) continue;
        c->poll_queued = 0;
        bool unasked = false;
        if (!refresh_interest(c, &unasked)) continue;
        if (unasked || poll_needs_pass(c)) pending = true;
    }
    if (!pending && tcp_poll_wait_usec > wait_usec) wait_usec = tcp_poll_wait_usec;
    int n = osdep_epoll_wait(wait_usec);
    if (wait_usec > 0) qel_clock_refresh();
    note_ready(n);
    bool listeners_ready = false;
    serve_ready(n, &listeners_ready);
    for (int i = 0; i < counts[serving]; i++) {
        qel_conn *c = conn_at(lists[serving][i].index, lists[serving][i].serial);
        if (c != nullptr) serve(c);
    }
    idle_scan();
    if (listeners_ready) accept_ready();
}
