// metrics_http: the metrics port (--metrics-listen): GET /metrics answers the Prometheus
// text exposition of server_metrics.h, through libmicrohttpd. The daemon runs on the server's
// own thread: its epoll set is one more descriptor the loop's wait watches, and the loop
// lets it serve after its heartbeats, so the figures are read where they are kept, without
// a lock. Server thread only.
#ifndef PARVELA_METRICS_HTTP_H
#define PARVELA_METRICS_HTTP_H

#include <stdint.h>

// Listens on host (an IPv4 address or a name of one) and port. 0, or -1 with a message.
int metrics_http_start(const char *host, int port, char *error, int error_size);
// The port it listens on (the real one when started with port 0), or -1.
int metrics_http_port(void);
// The descriptor that is readable while the daemon has work; -1 when not started.
int metrics_http_fd(void);
// Serves what is ready; busy: the last heartbeat had sockets with work (then a new scrape is
// looked for at most once a millisecond of now_ms, as each look costs a system call).
void metrics_http_serve(int64_t now_ms, int busy);
void metrics_http_stop(void);

#endif
