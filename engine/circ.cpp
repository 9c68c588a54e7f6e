// circ: circ tables, circ records, the idle-timeout scan and the close of a circ.
#include "engine/circ.h"
#include "engine/byte_order.h"

#include "engine/util.h"

#include <cstring>

// Keeps circs reachable by a pair of keys and carries each from opening to close. A circ record
// comes from its context's element array and is entered in a hash table row, whose chained entries
// come from an array of their own. The record's in_use value steers everything: 0 while it is
// being built, 1 when open, CIRC_CLOSING once a close has begun. Closes asked for by a caller, by
// the idle scan or by a connection being freed all end in close_steps. A context must be enabled
// before its connections can open circs, and the table rows must be created before that.
circ_table *circ_tables;
int circ_table_count;

namespace
{

enum { NAME_CHARS = 32, CIRC_CLOSING = 2 };

// Rows come from stored fields that can be -1, as circ_context_release leaves them, so a bad row
// gives null here and the callers turn that into QEL_E_INVAL.
circ_table *table_at(int row)
{
    if (circ_tables == nullptr || row < 0 || row >= circ_table_count) return nullptr;
    return &circ_tables[row];
}

// Only the value 1 counts as open, so a circ in CIRC_CLOSING is refused just like one with another
// serial.
bool open_under(const qel_circ *circ, int32_t serial)
{
    return circ != nullptr && circ->in_use == 1 && circ->serial == serial;
}

// The steps of qel_circ_close; none stops on a failure.
void close_steps(qel_circ *circ, int32_t serial)
{
    qel_conn *conn = circ->conn;
    tcpcontext *context = conn->context;
    // The finalizer runs first, while the table entry, the state buffer and the linear buffer are
    // all still in place for it to use.
    if (context != nullptr && context->circ_finalizer != nullptr) {
        qel_log_verbose("qel_circ_close: calling finalizer serial: %d\n", serial);
        context->circ_finalizer(circ, serial);
    }
    int rc = circ_table_remove(conn->circ_table_row, circ->id, circ->second_key);
    if (rc < 0)
        qel_log_verbose("Bug:7106 qel_circ_close: circ close failed: id:%u key:%u not in circ "
                        "table %d (%d)\n",
                        circ->id, (unsigned)circ->second_key, conn->circ_table_row, rc);
    if (conn->state_buffer_array >= 0 && circ->state_buffer != nullptr) {
        qel_free_array_object(conn->state_buffer_array, circ->state_buffer);
        circ->state_buffer = nullptr;
        qel_log_verbose("Note:10349 qel_circ_close: freed the state buffer of a circ\n");
    }
    linbuf_release(&circ->buffer);
    if (qel_free_array_object(conn->circ_array_id, circ) < 0)
        qel_log_verbose("qel_circ_close: cannot give the circ back to circ array %d\n",
                        conn->circ_array_id);
    circ->in_use = 0;
}

// Gives back what circ_open took so far.
void undo_open(qel_conn *conn, qel_circ *circ)
{
    if (circ->state_buffer != nullptr)
        qel_free_array_object(conn->state_buffer_array, circ->state_buffer);
    linbuf_release(&circ->buffer);
    circ->in_use = 0;
    qel_free_array_object(conn->circ_array_id, circ);
}

} // namespace

int circ_tables_create(int count)
{
    // With no tables the pointer stays null and the count 0, so each later call on a row fails
    // with QEL_E_INVAL.
    if (count <= 0) return 0;
    size_t bytes = sizeof(circ_table) * (size_t)count;
    circ_tables = static_cast<circ_table *>(qel_malloc(bytes));
    if (circ_tables == nullptr) return util_fail(QEL_E_NOMEM);
    memset(circ_tables, 0, bytes);
    circ_table_count = count;
    return 0;
}

int circ_table_open(int row, int bucket_count, int entry_count)
{
    circ_table *t = table_at(row);
    if (t == nullptr || t->in_use || bucket_count <= 0 || entry_count <= 0)
        return util_fail(QEL_E_INVAL);
    size_t bytes = sizeof(circ_entry *) * (size_t)bucket_count;
    circ_entry **buckets = static_cast<circ_entry **>(qel_malloc(bytes));
    if (buckets == nullptr) return util_fail(QEL_E_NOMEM);
    // A null head marks an empty bucket, which is where find and remove stop.
    memset(buckets, 0, bytes);
    char name[NAME_CHARS];
    qel_snprintf(name, sizeof name, "circt%d", row);
    int entries = qel_init_array(sizeof(circ_entry), entry_count, name);
    if (entries < 0) {
        qel_free(buckets);
        return util_fail(QEL_E_NOMEM);
    }
    // The row is filled in only after both allocations succeeded, so a failed open leaves it free
    // for another try.
    t->in_use = 1;
    t->bucket_count = bucket_count;
    t->buckets = buckets;
    t->entry_array = entries;
    qel_errno = 0;
    return 0;
}

int circ_table_close(int row)
{
    circ_table *t = table_at(row);
    if (t == nullptr || !t->in_use) return util_fail(QEL_E_INVAL);
    // Entries still chained go with their array and are not unlinked one by one; the values they
    // point to are not touched.
    qel_end_array(t->entry_array);
    qel_free(t->buckets);
    memset(t, 0, sizeof *t);
    qel_errno = 0;
    return 0;
}

int circ_bucket_of(uint32_t id, uint16_t second_key, int bucket_count)
{
    // The sum wraps in 32 bits and is then read as signed, so the remainder can be negative and
    // its sign is dropped. With id 0xFFFFFFF0, second key 5 and 8 buckets, the sum is -11, the
    // remainder -3 and the bucket 3. bucket_count must be above zero, which circ_table_open
    // ensures.
    int32_t sum = (int32_t)(id + (uint32_t)second_key);
    int32_t bucket = sum % bucket_count;
    return bucket < 0 ? -bucket : bucket;
}

int circ_table_add(int row, uint32_t id, uint16_t second_key, void *value)
{
    circ_table *t = table_at(row);
    if (t == nullptr || !t->in_use) return util_fail(QEL_E_INVAL);
    circ_entry *e = static_cast<circ_entry *>(qel_alloc_array_object(t->entry_array));
    if (e == nullptr) return util_fail(QEL_E_FULL);
    int bucket = circ_bucket_of(id, second_key, t->bucket_count);
    e->id = id;
    e->second_key = second_key;
    e->value = value;
    // The new entry goes to the head without a search for the same pair. If a pair is added twice,
    // find returns the later value, and one remove uncovers the earlier one.
    e->next = t->buckets[bucket];
    t->buckets[bucket] = e;
    qel_errno = 0;
    return 0;
}

void *circ_table_find(int row, uint32_t id, uint16_t second_key)
{
    circ_table *t = table_at(row);
    if (t == nullptr || !t->in_use) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    for (circ_entry *e = t->buckets[circ_bucket_of(id, second_key, t->bucket_count)]; e != nullptr;
         e = e->next) {
        if (e->id == id && e->second_key == second_key) {
            qel_errno = 0;
            // A stored null value is returned as null too; qel_errno tells the cases apart, 0 here
            // and QEL_E_NOT_FOUND after the loop.
            return e->value;
        }
    }
    qel_errno = QEL_E_NOT_FOUND;
    return nullptr;
}

int circ_table_remove(int row, uint32_t id, uint16_t second_key)
{
    circ_table *t = table_at(row);
    if (t == nullptr || !t->in_use) return util_fail(QEL_E_INVAL);
    // link addresses the pointer that leads to e, either the bucket head or the previous entry's
    // next, so unlinking is the same store in both cases.
    circ_entry **link = &t->buckets[circ_bucket_of(id, second_key, t->bucket_count)];
    for (circ_entry *e = *link; e != nullptr; link = &e->next, e = e->next) {
        if (e->id == id && e->second_key == second_key) {
            *link = e->next;
            qel_free_array_object(t->entry_array, e);
            qel_errno = 0;
            return 0;
        }
    }
    return util_fail(QEL_E_NOT_FOUND);
}

int circ_context_enable(tcpcontext *context, int circ_count, int table_row, int bucket_count,
                        qel_circ_closewatcher_fn closewatcher, qel_circ_finalizer_fn finalizer)
{
    if (context == nullptr || context->circ_array_id != -1 || circ_count <= 0)
        return util_fail(QEL_E_INVAL);
    char name[NAME_CHARS];
    qel_snprintf(name, sizeof name, "circ%d", context->port);
    int circs = qel_init_array(sizeof(qel_circ), circ_count, name);
    if (circs < 0) return util_fail(QEL_E_FULL);
    // The table gets as many entries as the array has circs, so circs that each hold one entry
    // cannot run the table out before the array.
    int rc = circ_table_open(table_row, bucket_count, circ_count);
    if (rc < 0) {
        qel_end_array(circs);
        return util_fail(rc);
    }
    // The context changes only once both the array and the row exist; until then circ_array_id
    // stays -1 and the call can be repeated.
    context->circ_array_id = circs;
    context->circ_array_size = circ_count;
    context->circ_scan_cursor = 0;
    context->circ_table_row = table_row;
    context->circ_closewatcher = closewatcher;
    context->circ_finalizer = finalizer;
    qel_errno = 0;
    return 0;
}

void circ_context_release(tcpcontext *context)
{
    if (context->circ_array_id == -1) return;
    qel_end_array(context->circ_array_id);
    circ_table_close(context->circ_table_row);
    context->circ_array_id = -1;
    context->circ_array_size = 0;
    context->circ_table_row = -1;
}

qel_circ *circ_open(qel_conn *conn, uint32_t id, uint16_t second_key, int32_t serial,
                    int32_t idle_timeout, int with_state_buffer, int buffer_array)
{
    if (!conn_is_live(conn) || conn->circ_array_id < 0 ||
        (with_state_buffer && conn->state_buffer_array < 0)) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    qel_circ *circ = static_cast<qel_circ *>(qel_alloc_array_object(conn->circ_array_id));
    if (circ == nullptr) return nullptr;
    // Zeroing leaves in_use at 0 until the last step, so the idle scan and circ_conn_closed pass
    // over a half-built circ.
    memset(circ, 0, sizeof *circ);
    circ->conn = conn;
    circ->id = id;
    circ->second_key = second_key;
    circ->serial = serial;
    circ->idle_timeout = idle_timeout;
    circ->last_activity = qel_engine_time();
    // undo_open releases this buffer whichever step failed, so it must be marked unset before the
    // first of them.
    linbuf_unset(&circ->buffer);
    int rc = 0;
    if (with_state_buffer) {
        circ->state_buffer = qel_alloc_array_object(conn->state_buffer_array);
        if (circ->state_buffer == nullptr) rc = QEL_E_NOMEM;
    }
    if (rc == 0 && buffer_array >= 0 && linbuf_init(&circ->buffer, buffer_array) < 0)
        rc = QEL_E_NOMEM;
    if (rc == 0 && circ_table_add(conn->circ_table_row, id, second_key, circ) < 0) rc = QEL_E_FULL;
    if (rc < 0) {
        undo_open(conn, circ);
        qel_errno = rc;
        return nullptr;
    }
    circ->in_use = 1;
    qel_errno = 0;
    return circ;
}

void circ_touch(qel_circ *circ)
{
    circ->last_activity = qel_engine_time();
}

void circ_idle_scan(tcpcontext *context)
{
    if (context->circ_array_id == -1 || context->circ_array_size <= 0) return;
    // The cursor moves before it is used: with 3 slots and a cursor of 0 the calls visit 1, 2, 0.
    // A slot is looked at once in circ_array_size calls, so a circ may outlive its timeout by up
    // to a full round.
    if (++context->circ_scan_cursor >= context->circ_array_size) context->circ_scan_cursor = 0;
    qel_circ *circ = static_cast<qel_circ *>(
        qel_array_used_object_at(context->circ_array_id, context->circ_scan_cursor));
    if (circ == nullptr || circ->in_use != 1) return;
    int64_t idle = (int64_t)qel_engine_time() - circ->last_activity;
    // The comparison is strict: with a timeout of 30, a circ idle for 30 seconds stays and one
    // idle for 31 is closed.
    if (circ->idle_timeout < idle)
        qel_circ_close_internal(circ, circ->serial, 1, 1, CIRC_CLOSE_IDLE);
}

void circ_build_notice(unsigned char notice[CIRC_NOTICE_LEN], uint32_t id, uint16_t second_key)
{
    byte_order_put_be16(notice, CIRC_NOTICE_MAGIC);
    byte_order_put_be16(notice + 2, 2);
    // The id goes out as two 16-bit halves, high half first, giving the same bytes as one
    // big-endian 32-bit value: 0x00012345 becomes 00 01 23 45.
    byte_order_put_be16(notice + 4, (uint16_t)(id >> 16));
    byte_order_put_be16(notice + 6, (uint16_t)id);
    byte_order_put_be16(notice + 8, second_key);
    byte_order_put_be16(notice + 10, 2);
    byte_order_put_be16(notice + 12, 0);
}

int qel_circ_close_internal(qel_circ *circ, int32_t serial, int call_watcher, int send_notice,
                            int reason)
{
    if (!open_under(circ, serial)) return util_fail(QEL_E_INVAL);
    circ->in_use = CIRC_CLOSING; // a watcher that closes it again is refused
    qel_conn *conn = circ->conn;
    // Watcher and notice come before close_steps because both need the circ's keys and connection,
    // and the record is given back there.
    if (call_watcher && conn->circ_closewatcher != nullptr)
        conn->circ_closewatcher(circ, serial, reason);
    if (send_notice) {
        unsigned char notice[CIRC_NOTICE_LEN];
        circ_build_notice(notice, circ->id, circ->second_key);
        qel_log_error("qel_circ_close_internal: sending close notice, %d bytes\n", CIRC_NOTICE_LEN);
        int rc = qel_conn_write(conn, conn->serial, notice, CIRC_NOTICE_LEN);
        if (rc < 0) qel_log_error("qel_circ_close_internal: close notice write failed (%d)\n", rc);
    }
    // The steps are run directly, since qel_circ_close would refuse a circ already marked
    // CIRC_CLOSING. A failed notice write does not keep the circ open.
    close_steps(circ, serial);
    qel_log_error("qel_circ_close_internal: internal close done\n");
    qel_errno = 0;
    return 0;
}

int qel_circ_close(qel_circ *circ, int32_t serial)
{
    if (!open_under(circ, serial)) return util_fail(QEL_E_INVAL);
    // Marked before the finalizer runs, so a finalizer that closes the same circ again gets
    // QEL_E_INVAL instead of a second release.
    circ->in_use = CIRC_CLOSING;
    close_steps(circ, serial);
    qel_errno = 0;
    return 0;
}

void circ_conn_closed(qel_conn *conn)
{
    if (conn->circ_array_id < 0) return;
    for (void *p = qel_array_first(conn->circ_array_id); p != nullptr;
         p = qel_array_next(conn->circ_array_id, p)) {
        qel_circ *circ = static_cast<qel_circ *>(p);
        // The array belongs to the context and can hold circs of other connections, hence the
        // match on conn. Circs whose close is already under way are left to that close.
        if (circ->conn == conn && circ->in_use == 1)
            qel_circ_close_internal(circ, circ->serial, 1, 0, CIRC_CLOSE_CONNECTION);
    }
}

int circ_attach_buffer(tcpcontext *context, qel_conn *conn)
{
    // Unset first, so the buffer has a defined state even when the context has no circ set.
    linbuf_unset(&conn->circ_buffer);
    if (context->circs == nullptr) return 0;
    int rc = linbuf_init(&conn->circ_buffer, context->circs->buffer_array);
    return rc < 0 ? util_fail(rc) : 0;
}
