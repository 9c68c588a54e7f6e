// cipher_plain: the plain filters, which move bytes between the raw and plain buffers
// unchanged. Heartbeat thread only.
#include "engine/cipher.h"

#include "engine/util.h"

#include <cstring>

namespace
{

// Moves up to one I/O chunk from one buffer to the other without an extra copy.
void move_bytes(linbuf *from, linbuf *to)
{
    int32_t waiting = 0;
    unsigned char *bytes = linbuf_peek(from, &waiting);
    int32_t n = waiting > CONN_IO_CHUNK ? CONN_IO_CHUNK : waiting;
    if (n <= 0) return;
    unsigned char *out = linbuf_room(to, n, &n);
    if (n <= 0) return;
    memcpy(out, bytes, (size_t)n);
    linbuf_commit(to, n);
    linbuf_consume(from, nullptr, n);
}

} // namespace

int plain_decoder(qel_conn *conn, uint32_t)
{
    move_bytes(&conn->raw_recv, &conn->plain_recv);
    qel_errno = 0;
    return 0;
}

int plain_encoder(qel_conn *conn, uint32_t)
{
    move_bytes(&conn->plain_send, &conn->raw_send);
    qel_errno = 0;
    return 0;
}
