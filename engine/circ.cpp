// circ: the closing side of circuits. No context carries circs yet (nothing creates
// them), so the scan finds nothing to do and accepted connections get no circ buffer.
#include "circ.h"

#include "util.h"

#include <cstring>

circ_table *circ_tables;
int circ_table_count;

int circ_tables_create(int count)
{
    if (count <= 0) return 0;
    size_t bytes = sizeof(circ_table) * (size_t)count;
    circ_tables = static_cast<circ_table *>(qel_malloc(bytes));
    if (circ_tables == nullptr) return util_fail(QEL_E_NOMEM);
    memset(circ_tables, 0, bytes);
    circ_table_count = count;
    return 0;
}

void circ_idle_scan(tcpcontext *context)
{
    if (context->circ_array_id == -1) return;
}

int circ_attach_buffer(tcpcontext *context, qel_conn *conn)
{
    linbuf_unset(&conn->circ_buffer);
    if (context->circs == nullptr) return 0;
    int rc = linbuf_init(&conn->circ_buffer, context->circs->buffer_array);
    return rc < 0 ? util_fail(rc) : 0;
}
