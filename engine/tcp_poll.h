// tcp: what the two poll back ends share (tcp_poll.cpp) and the epoll one
// (tcp_poll_epoll.cpp). Heartbeat thread only.
#ifndef QEL_TCP_POLL_H
#define QEL_TCP_POLL_H

#include "engine/tcp.h"

qel_conn *poll_first_conn(void);
qel_conn *poll_next_conn(qel_conn *c);
int poll_write_divisor(void);
// What an open connection is watched for this heartbeat (OSDEP_WANT_*).
int poll_open_wants(qel_conn *c);
// The same for a closing one; -1 when it was freed (flushed, or its close time-out).
int poll_closing_wants(qel_conn *c);
// Bytes that a pass moves without any socket being ready (a partial record is not such
// work: it waits for readability).
int poll_needs_pass(const qel_conn *c);
// A closing connection whose output is gone: its next pass frees it.
int poll_close_due(const qel_conn *c);
// Anything at all left for the poll: the above, output, a connect or a close pending.
int poll_has_work(const qel_conn *c);
// The idle time-out check and the I/O pass of one connection.
void poll_serve(qel_conn *c, int readable, int writable);
// Accepts from a ready listening socket (all pending ones when the context says so).
void poll_accept(tcpcontext *t);
// The epoll back end's poll, waiting up to at least wait_usec when nothing is pending.
void poll_epoll(long wait_usec);
// Whether a connection on the epoll back end's list has work that needs no readiness.
int poll_epoll_work_pending(void);

#endif
