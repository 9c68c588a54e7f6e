// tcp: the poll of every heartbeat: fill the select sets, free flushed closing
// connections, select, run each connection's I/O pass, accept, scan circs.
#include "circ.h"
#include "tcp.h"
#include "tls.h"
#include "util.h"

namespace
{

enum { ADAPTIVE_WAIT_MAX = 100000, ADAPTIVE_WAIT_STEP = 10 };

int write_divisor;
long wait_usec;
int activity;

qel_conn *first_conn()
{
    return static_cast<qel_conn *>(qel_array_first(conn_pool));
}

qel_conn *next_conn(qel_conn *c)
{
    return static_cast<qel_conn *>(qel_array_next(conn_pool, c));
}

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
    return (int64_t)c->last_activity < (int64_t)qel_engine_time() - c->timeout;
}

void add_open(qel_conn *c)
{
    if (linbuf_used(&c->raw_send) > 0 || (c->context->nonblock_connect && !c->connected)) {
        activity++;
        if (c->pool_index % write_divisor == 0) osdep_fdset_add_write(c->sock);
    }
    if (linbuf_space(&c->raw_recv) > 0) osdep_fdset_add_read(c->sock);
}

// A closing connection: freed once flushed or timed out, else served while output waits.
void add_closing(qel_conn *c)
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
        } else if (linbuf_used(&c->raw_send) > 0) {
            qel_log_verbose("tcp.c: check if I can write/read some data to client while "
                            "closed_flag is true.. ser:%d.\n",
                            c->serial);
            activity++;
            osdep_fdset_add_read(c->sock);
            osdep_fdset_add_write(c->sock);
        }
        return;
    }
    if (conn_negotiating(c)) {
        qel_conn_free(c, 0, 0);
        qel_log_verbose("tcp.c: conn_free(c,0) and continue 1.\n");
    } else {
        qel_conn_free(c, 1, c->end_reason != 0 ? c->end_reason : QEL_CLOSE_FLUSHED);
        qel_log_verbose("tcp.c: conn_free(c,1) and continue 1.\n");
    }
}

void fill_sets()
{
    osdep_fdset_clear();
    for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t))
        if (t->listen) osdep_fdset_add_read(t->listen_sock);
    for (qel_conn *c = first_conn(); c != nullptr; c = next_conn(c)) {
        if (c->serial == 0) continue;
        if (!c->closing)
            add_open(c);
        else
            add_closing(c);
    }
}

void serve_connections(int read_result, int write_result)
{
    for (qel_conn *c = first_conn(); c != nullptr; c = next_conn(c)) {
        if (c->serial == 0) continue;
        if (idle_too_long(c)) {
            qel_log_verbose("Warning:4105 connection timeout. fd:%d sec:%d\n", c->sock, c->timeout);
            qel_conn_close(c, c->serial);
            continue;
        }
        int readable = read_result > 0 && osdep_fdset_is_readable(c->sock);
        if (readable) activity++;
        int writable = write_result > 0 && osdep_fdset_is_writable(c->sock);
        qel_conn_io(c, readable, writable);
    }
}

void accept_and_scan(int read_result)
{
    if (read_result > 0) {
        for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t)) {
            if (t->listen && osdep_fdset_is_readable(t->listen_sock)) {
                activity++;
                tcpcontext_try_accept(t);
            }
        }
    }
    for (tcpcontext *t = first_context(); t != nullptr; t = next_context(t))
        if (t->circ_array_id != -1) circ_idle_scan(t);
}

void adapt_wait()
{
    if (!qel_settings.adaptive_wait) {
        wait_usec = 0;
        return;
    }
    if (activity > 0) {
        if (wait_usec > 0) wait_usec /= 2;
        wait_usec -= ADAPTIVE_WAIT_STEP;
        if (wait_usec < 0) wait_usec = 0;
    } else if (++wait_usec > ADAPTIVE_WAIT_MAX) {
        wait_usec = ADAPTIVE_WAIT_MAX;
    }
}

} // namespace

void tcp_poll(void)
{
    if (tcpctx_pool < 0 || conn_pool < 0) return;
    tcp_in_poll = 1;
    activity = 0;
    if (++write_divisor > qel_settings.write_divisor_limit || write_divisor < 1) write_divisor = 1;
    fill_sets();
    int read_result = osdep_select_read(wait_usec);
    int write_result = osdep_select_write();
    serve_connections(read_result, write_result);
    accept_and_scan(read_result);
    adapt_wait();
    util_set_poll_activity(activity);
    tcp_in_poll = 0;
}
