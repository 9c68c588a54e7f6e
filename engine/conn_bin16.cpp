// conn: records of a 2-byte big-endian length on the plain stream.
#include "engine/conn.h"

#include "engine/util.h"

namespace
{

// Cuts the plain receive stream into records and queues records for sending, each a two-byte
// big-endian length followed by its payload. The parser only peeks at the buffer, so an incomplete
// record stays there until later bytes complete it. The writer passes header and payload to
// qel_conn_write as two separate writes.
enum { HEADER = 2 };

} // namespace

int qel_protocol_parser_bin16(qel_conn *conn, uint32_t serial)
{
    if (!conn_handle_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    int32_t waiting = 0;
    const unsigned char *bytes = linbuf_peek(&conn->plain_recv, &waiting);
    qel_errno = 0;
    if (waiting < HEADER) return 0;
    int length = bytes[0] << 8 | bytes[1];
    // Such a record could never complete: the stream would stall for good.
    if (length + HEADER > conn->plain_recv.capacity) {
        qel_log_verbose("Warning:4301 qel_protocol_parser_bin16: record of %d bytes can never "
                        "fit a receive buffer of %d bytes\n",
                        length + HEADER, conn->plain_recv.capacity);
        return util_fail(QEL_E_TOO_LONG);
    }
    if (waiting < length + HEADER) return 0;
    int result = 0;
    if (conn->record_handler != nullptr)
        result = conn->record_handler(conn, serial, bytes + HEADER, length);
    // The handler may have freed the connection; its buffer is gone then.
    if (conn->serial == serial) linbuf_consume(&conn->plain_recv, nullptr, length + HEADER);
    qel_errno = 0;
    return result;
}

int qel_protocol_write_bin16(qel_conn *conn, uint32_t serial, const void *payload, int length)
{
    if (!conn_handle_valid(conn, serial)) return util_fail(QEL_E_INVAL);
    if (length < 0 || (payload == nullptr && length > 0)) return util_fail(QEL_E_INVAL);
    if (length > QEL_BIN16_MAX_PAYLOAD) return util_fail(QEL_E_TOO_LONG);
    if (conn_send_space(conn) < length + HEADER) return util_fail(QEL_E_NO_SEND_SPACE);
    unsigned char header[HEADER] = {(unsigned char)(length >> 8), (unsigned char)length};
    // The header and the payload in one check and one wake of the poll: a small record
    // costs little more than its copy.
    return conn_append_parts(conn, header, HEADER, payload, length);
}
