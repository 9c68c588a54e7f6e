// Fuzzes the bin16 record parser on a real connection's plain receive buffer, fed in
// pieces as reads would feed it, with a record handler that unpacks fields from each
// payload with the binary pop calls the way a protocol dispatcher does.
#include "engine/conn.h"
#include "engine/include/qel.h"
#include "fuzz/fuzz_checks.h"

#include <cstring>

namespace
{

conn_t handle;

// Pops fields chosen by the payload itself until one fails; every position a pop returns
// must stay inside the payload.
int unpack_fields(qel_conn *, uint32_t, const unsigned char *payload, int length)
{
    int position = 0;
    for (int field = 0; field < 64 && position < length; field++) {
        int kind = payload[position] % 4;
        int next = 0;
        if (kind == 0) {
            uint8_t b = 0;
            next = qel_binary_pop_i1(payload, length, position + 1, &b);
        } else if (kind == 1) {
            int32_t v = 0;
            next = qel_binary_pop_i4(payload, length, position + 1, &v);
        } else {
            unsigned char text[128];
            int capacity = kind == 2 ? (int)sizeof text : 16;
            next = qel_binary_pop_bytes(payload, length, position + 1, text, &capacity);
            if (next >= 0) check(capacity >= 0 && capacity <= (int)sizeof text);
        }
        if (next < 0) {
            check(next == QEL_E_FULL || next == QEL_E_SHORT || next == QEL_E_UNSUPPORTED);
            return length > 0 && payload[0] == 0xEE ? -1 : 0;
        }
        check(next > position && next <= length);
        position = next;
    }
    return 1;
}

// A client connection to a server of our own in this process, as a handler sees it.
void set_up()
{
    qel_settings.log_level = -1; // not even error prints: the input is meant to be bad
    check(qel_initialize() == 0);
    tcpcontext *server =
        qel_tcpcontext_create(1, "127.0.0.1", 0, 1, 1024, 1024, 3600, 0, 0, 1, 0, 0);
    tcpcontext *client = qel_tcpcontext_create(0, nullptr, 0, 1, 4096, 1024, 3600, 0, 0, 1, 0, 0);
    check(server != nullptr && client != nullptr);
    qel_tcpcontext_set_conn_parser(client, qel_protocol_parser_bin16, unpack_fields);
    handle = qel_tcpcontext_connect(client, "127.0.0.1", qel_tcpcontext_local_port(server));
    check(handle.conn != nullptr);
    for (int i = 0; i < 100000 && qel_conn_writable(handle.conn, handle.serial) <= 0; i++)
        qel_heartbeat();
}

// Parses what the buffer holds; false when the stream is broken for good.
bool parse_all(qel_conn *c)
{
    for (;;) {
        int rc = qel_protocol_parser_bin16(c, handle.serial);
        linbuf &b = c->plain_recv;
        check(b.start >= 0 && b.start <= b.end && b.end <= b.capacity);
        if (rc < 0) return rc != QEL_E_TOO_LONG;
        if (rc == 0) return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    if (size == 0) return 0;
    qel_conn *c = handle.conn;
    check(qel_conn_is_valid(c, handle.serial) == 1);
    size_t piece = data[0] % 32 + 1; // how much one "read" delivers
    for (size_t at = 1; at < size;) {
        size_t n = size - at < piece ? size - at : piece;
        int32_t space = linbuf_space(&c->plain_recv);
        if ((int32_t)n > space) n = (size_t)space;
        if (n > 0) check(linbuf_append(&c->plain_recv, data + at, (int32_t)n) == (int)n);
        at += n;
        if (!parse_all(c) || (n == 0 && linbuf_space(&c->plain_recv) == 0)) break;
    }
    linbuf_consume(&c->plain_recv, nullptr, linbuf_used(&c->plain_recv));
    return 0;
}
