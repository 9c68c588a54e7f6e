// qel-echo: the server. Every record that arrives goes back unchanged on its connection.
#include "engine/include/qel.h"
#include "examples/qel-echo/echo.h"

#include <csignal>
#include <cstdio>

namespace
{

enum {
    MAX_CONNECTIONS = 16,
    RECORD_MAX = QEL_BIN16_MAX_PAYLOAD + 2, // the largest record with its length
    RECV_BUFFER = RECORD_MAX,               // any record fits the receive buffer
    SEND_BUFFER = 2 * RECORD_MAX,           // room for two answers in flight
    IDLE_TIMEOUT = 3600,                    // seconds without input before a connection ends
};

volatile sig_atomic_t stop_requested;
long records_echoed;
bool handled_one;

void on_signal(int)
{
    stop_requested = 1;
}

// Runs inside qel_heartbeat for each complete record. The context's minimum send space
// guarantees room for the answer, so the write cannot fail for want of space; a negative
// result would end the connection as a protocol error.
int echo_record(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    int rc = qel_protocol_write_bin16(conn, serial, payload, length);
    if (rc < 0) return rc;
    records_echoed++;
    handled_one = true;
    return 1;
}

void install_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int echo_run_server(const EchoOptions &options)
{
    tcpcontext *context = qel_tcpcontext_create(
        1, options.host.c_str(), options.port, MAX_CONNECTIONS, RECV_BUFFER, SEND_BUFFER,
        IDLE_TIMEOUT, options.flags, options.key_length, 1, 1, 0);
    if (context == nullptr) {
        fprintf(stderr, "qel-echo: cannot listen on %s:%d (status %d)\n", options.host.c_str(),
                options.port, qel_errno);
        return 1;
    }
    qel_tcpcontext_set_conn_parser(context, qel_protocol_parser_bin16, echo_record);
    // A record is parsed only when its answer, however long, fits: records wait in the
    // receive buffer instead of finding no room.
    qel_tcpcontext_set_min_send_space(context, RECORD_MAX);
    // Echo up to 64 records per connection per heartbeat, so small records do not wait a
    // heartbeat each.
    qel_tcpcontext_set_parse_iterations(context, 64);
    install_signals();
    printf("qel-echo: listening on %s:%d\n", options.host.c_str(),
           qel_tcpcontext_local_port(context));
    printf("qel-echo: records travel %s\n", echo_describe_encryption(options).c_str());
    fflush(stdout);
    while (!stop_requested) {
        handled_one = false;
        qel_heartbeat();
        echo_pause_if_idle(handled_one);
    }
    printf("qel-echo: stopped after echoing %ld records\n", records_echoed);
    return 0;
}
