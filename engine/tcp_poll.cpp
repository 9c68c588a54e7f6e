// tcp: the poll of every heartbeat: free flushed closing connections, wait for readiness,
// run each connection's I/O pass, accept, scan circs. Two back ends: the select sets,
// filled and scanned over every connection each time, and epoll, which keeps the sockets
// in the kernel and visits only the connections that are ready or have bytes to move.
#include "engine/tcp_poll.h"

#include "engine/circ.h"
#include "engine/tls.h"
#include "engine/util.h"

namespace
{

enum { ADAPTIVE_WAIT_MAX = 100000, ADAPTIVE_WAIT_STEP = 10 };

int write_divisor = 1;
long adaptive_usec;
int activity;

tcpcontext *first_context()
{
    return static_cast<tcpcontext *>(qel_array_first(tcpctx_pool));
}

tcpcontext *next_context(tcpcontext *c)
{
    return static_cast<tcpcontext *>(qel_array_next(tcpctx_pool, c));
}

bool idle_too_long(const qel_conn *c)
{
    // Example: with a timeout of 30 and the last activity at second 100, the test at 130 is 100 <
    // 100, still alive; at 131 it is 100 < 101, idle. The 64-bit arithmetic keeps the subtraction
    // from overflowing.
    return (int64_t)c->last_activity < (int64_t)qel_engine_time() - c->timeout;
}

// Whether the peer may still send anything. After its close_notify only its end of stream
// can come, and reading that would free the connection before the answers to its last
// records and our own close_notify have reached it.
bool peer_may_send(const qel_conn *c)
{
    return !(tls_conn(c) && c->tls_peer_closed);
}

void adapt_wait()
{
    if (!qel_settings.adaptive_wait) {
        adaptive_usec = 0;
        return;
    }
    if (activity > 0) {
        if (adaptive_usec > 0) adaptive_usec /= 2;
        adaptive_usec -= ADAPTIVE_WAIT_STEP;
        if (adaptive_usec < 0) adaptive_usec = 0;
    } else if (++adaptive_usec > ADAPTIVE_WAIT_MAX) {
        adaptive_usec = ADAPTIVE_WAIT_MAX;
    }
}

// The select back end: every connection, every heartbeat.
void fill_sets(bool *pending)
{
    osdep_fdset_clear();
    for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t))
        if (t->listen) osdep_fdset_add_read(t->listen_sock);
    for (qel_conn *c = poll_first_conn(); c != nullptr; c = poll_next_conn(c)) {
        if (c->serial == 0) continue;
        int wants = c->closing ? poll_closing_wants(c) : poll_open_wants(c);
        if (wants < 0) continue;
        if (wants & OSDEP_WANT_READ) osdep_fdset_add_read(c->sock);
        if (wants & OSDEP_WANT_WRITE) osdep_fdset_add_write(c->sock);
        // Output waits in the write set, which the wait watches too.
        if (poll_needs_pass(c)) *pending = true;
    }
}

// A handler that frees its own connection and opens another hands the new one the freed
// record, now the newest, whose links lead back to the start of the walk: connections
// served already are passed over, so each gets one pass (and one record) per heartbeat.
void serve_all(int read_result, int write_result)
{
    uint32_t beat = qel_heartbeat_count();
    for (qel_conn *c = poll_first_conn(); c != nullptr; c = poll_next_conn(c)) {
        if (c->serial == 0 || c->poll_served == beat) continue;
        c->poll_served = beat;
        int readable = read_result > 0 && osdep_fdset_is_readable(c->sock);
        int writable = write_result > 0 && osdep_fdset_is_writable(c->sock);
        poll_serve(c, readable, writable);
    }
}

// The select back end's trim walk, once per engine second (the epoll one trims in its idle
// scan).
void trim_walk()
{
    static int32_t walked = -1;
    if (qel_engine_time() == walked) return;
    walked = qel_engine_time();
    for (qel_conn *c = poll_first_conn(); c != nullptr; c = poll_next_conn(c))
        if (c->serial != 0) conn_trim(c);
}

void poll_select()
{
    bool pending = false;
    fill_sets(&pending);
    long wait = adaptive_usec;
    if (!pending && tcp_poll_wait_usec > wait) wait = tcp_poll_wait_usec;
    int read_result = osdep_select_read(wait);
    if (wait > 0) qel_clock_refresh();
    int write_result = osdep_select_write();
    serve_all(read_result, write_result);
    trim_walk();
    if (read_result > 0) {
        for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t))
            if (t->listen && osdep_fdset_is_readable(t->listen_sock)) poll_accept(t);
    }
}

} // namespace

long tcp_poll_wait_usec;

int poll_write_divisor(void)
{
    return write_divisor;
}

qel_conn *poll_first_conn(void)
{
    return static_cast<qel_conn *>(qel_array_first(conn_pool));
}

qel_conn *poll_next_conn(qel_conn *c)
{
    return static_cast<qel_conn *>(qel_array_next(conn_pool, c));
}

int poll_open_wants(qel_conn *c)
{
    int wants = 0;
    if (linbuf_used(conn_output(c)) > 0 || (c->context->nonblock_connect && !c->connected)) {
        activity++;
        if (c->pool_index % write_divisor == 0) wants |= OSDEP_WANT_WRITE;
    }
    if (conn_wants_input(c)) wants |= OSDEP_WANT_READ;
    return wants;
}

// A closing connection: freed once flushed or timed out (-1), else served while output
// waits.
int poll_closing_wants(qel_conn *c)
{
    if (tls_conn(c) && linbuf_used(&c->plain_send) == 0) {
        tls_send_close_notify(c); // once, after the last plain byte has been encoded
        tls_flush_output(c);
    }
    if (linbuf_used(&c->plain_send) > 0 || linbuf_used(&c->raw_send) > 0) {
        if (idle_too_long(c)) {
            qel_log_verbose("tcp.c: absolute close_timeout for ser:%d! calling closewatcher 2.\n",
                            c->serial);
            qel_conn_free(c, 1, QEL_CLOSE_TIMEOUT);
            qel_log_verbose("tcp.c: conn_free(c,1) and continue 2.\n");
            return -1;
        }
        if (linbuf_used(conn_output(c)) > 0) {
            qel_log_verbose("tcp.c: check if I can write/read some data to client while "
                            "closed_flag is true.. ser:%d.\n",
                            c->serial);
            activity++;
            return OSDEP_WANT_WRITE | (peer_may_send(c) ? OSDEP_WANT_READ : 0);
        }
        return 0;
    }
    if (conn_negotiating(c)) {
        qel_conn_free(c, 0, 0);
        qel_log_verbose("tcp.c: conn_free(c,0) and continue 1.\n");
    } else {
        qel_conn_free(c, 1, c->end_reason != 0 ? c->end_reason : QEL_CLOSE_FLUSHED);
        qel_log_verbose("tcp.c: conn_free(c,1) and continue 1.\n");
    }
    return -1;
}

// Bytes that a pass moves without any socket being ready: a partial record, or a record
// held back for send room, is not such work once a pass has found it unmovable.
int poll_needs_pass(const qel_conn *c)
{
    return (conn_filter_work(c) || linbuf_used(&c->plain_recv) > 0) && !conn_settled(c);
}

int poll_close_due(const qel_conn *c)
{
    return c->closing && linbuf_used(&c->plain_send) == 0 && linbuf_used(&c->raw_send) == 0;
}

int poll_has_work(const qel_conn *c)
{
    return c->closing || poll_needs_pass(c) || linbuf_used(&c->raw_send) > 0 ||
           linbuf_used(&c->plain_send) > 0 || (c->context->nonblock_connect && !c->connected);
}

void poll_serve(qel_conn *c, int readable, int writable)
{
    if (idle_too_long(c)) {
        qel_log_verbose("Warning:4105 connection timeout. fd:%d sec:%d\n", c->sock, c->timeout);
        qel_conn_close(c, c->serial);
        return;
    }
    if (readable) activity++;
    qel_conn_io(c, readable, writable);
}

void poll_accept(tcpcontext *t)
{
    activity++;
    if (!t->accept_all) {
        tcpcontext_try_accept(t);
        return;
    }
    // Bounded, so that a flood cannot hold the heartbeat: the pool's size is the most that
    // could be admitted anyway.
    for (int n = 0; n <= t->max_connections && t->listen; n++)
        if (tcpcontext_try_accept(t) == 0) break;
}

void tcp_poll(void)
{
    if (tcpctx_pool < 0 || conn_pool < 0) return;
    tcp_in_poll = 1;
    activity = 0;
    if (++write_divisor > qel_settings.write_divisor_limit || write_divisor < 1) write_divisor = 1;
    if (osdep_epoll_ready() && qel_settings.poll_backend == QEL_POLL_EPOLL)
        poll_epoll(adaptive_usec);
    else
        poll_select();
    for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t))
        if (t->circ_array_id != -1) circ_idle_scan(t);
    adapt_wait();
    util_set_poll_activity(activity);
    tcp_poll_wait_usec = 0;
    tcp_in_poll = 0;
}

int tcp_poll_work_pending(void)
{
    if (conn_pool < 0) return 0;
    if (!tcp_poll_fdsets_limit()) return poll_epoll_work_pending();
    // The select back end keeps no list: look at everyone.
    for (qel_conn *c = poll_first_conn(); c != nullptr; c = poll_next_conn(c))
        if (c->serial != 0 && (poll_needs_pass(c) || poll_close_due(c))) return 1;
    return 0;
}

int tcp_poll_fdsets_limit(void)
{
    return !(osdep_epoll_ready() && qel_settings.poll_backend == QEL_POLL_EPOLL);
}
