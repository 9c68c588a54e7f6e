// conn: linear buffers, byte queues on one pool element that compact on append.
#include "conn.h"

#include "util.h"

#include <cstring>
#include <openssl/crypto.h>

namespace
{

// A buffer that wipes (see qel_tcpcontext_set_wipe_received and _sent) overwrites the bytes
// that left the queue, here and in linbuf_consume: a password sent or a text received must
// not stay in the pool after its record has gone.
void compact(linbuf *buffer)
{
    int32_t used = buffer->end - buffer->start;
    if (buffer->start > 0 && used > 0)
        memmove(buffer->storage, buffer->storage + buffer->start, (size_t)used);
    if (buffer->wipe && buffer->start > 0 && used > 0)
        OPENSSL_cleanse(buffer->storage + used, (size_t)(buffer->end - used));
    buffer->start = 0;
    buffer->end = used;
}

} // namespace

void linbuf_unset(linbuf *buffer)
{
    buffer->storage = nullptr;
    buffer->start = 0;
    buffer->end = 0;
    buffer->capacity = 0;
    buffer->array = -1;
    buffer->wipe = 0;
    buffer->short_start = -1;
    buffer->short_beat = 0;
}

int linbuf_init(linbuf *buffer, int array)
{
    linbuf_unset(buffer);
    void *element = qel_alloc_array_object(array);
    if (element == nullptr) return qel_errno;
    buffer->storage = static_cast<unsigned char *>(element);
    buffer->capacity = qel_array_element_size(array);
    buffer->array = array;
    qel_errno = 0;
    return 0;
}

void linbuf_release(linbuf *buffer)
{
    if (buffer->wipe && buffer->storage != nullptr && buffer->end > buffer->start)
        OPENSSL_cleanse(buffer->storage + buffer->start, (size_t)(buffer->end - buffer->start));
    if (buffer->storage != nullptr) qel_free_array_object(buffer->array, buffer->storage);
    linbuf_unset(buffer);
}

int linbuf_append(linbuf *buffer, const void *bytes, int32_t length)
{
    if (length < 0 || (bytes == nullptr && length > 0)) return util_fail(QEL_E_INVAL);
    if (buffer->capacity - buffer->end < length) compact(buffer);
    if (buffer->capacity - buffer->end < length) return util_fail(QEL_E_FULL);
    if (length > 0) memcpy(buffer->storage + buffer->end, bytes, (size_t)length);
    buffer->end += length;
    qel_errno = 0;
    return length;
}

int32_t linbuf_consume(linbuf *buffer, void *destination, int32_t length)
{
    int32_t used = buffer->end - buffer->start;
    if (used <= 0 || length <= 0) return 0;
    int32_t n = length < used ? length : used;
    if (destination != nullptr) memcpy(destination, buffer->storage + buffer->start, (size_t)n);
    if (buffer->wipe) OPENSSL_cleanse(buffer->storage + buffer->start, (size_t)n);
    buffer->start += n;
    if (buffer->start == buffer->end) {
        buffer->start = 0;
        buffer->end = 0;
    }
    return n;
}

unsigned char *linbuf_peek(const linbuf *buffer, int32_t *length)
{
    *length = buffer->end - buffer->start;
    if (buffer->storage == nullptr) return nullptr;
    return buffer->storage + buffer->start;
}

int32_t linbuf_space(const linbuf *buffer)
{
    return buffer->capacity + buffer->start - buffer->end;
}

int32_t linbuf_used(const linbuf *buffer)
{
    return buffer->end - buffer->start;
}

unsigned char *linbuf_tail(linbuf *buffer, int32_t length)
{
    if (buffer->storage == nullptr || length < 0) return nullptr;
    if (buffer->capacity - buffer->end < length) compact(buffer);
    if (buffer->capacity - buffer->end < length) return nullptr;
    return buffer->storage + buffer->end;
}

void linbuf_commit(linbuf *buffer, int32_t length)
{
    buffer->end += length;
}

unsigned char *linbuf_room(linbuf *buffer, int32_t want, int32_t *room)
{
    *room = 0;
    if (buffer->storage == nullptr || want <= 0) return buffer->storage;
    int32_t tail = buffer->capacity - buffer->end;
    int32_t used = buffer->end - buffer->start;
    int32_t space = buffer->capacity - used;
    if (want > space) want = space;
    if (tail < want && buffer->start > 0) {
        int32_t step = buffer->capacity / 2;
        if (step > LINBUF_COMPACT_STEP) step = LINBUF_COMPACT_STEP;
        bool reader_waits =
            buffer->short_start == buffer->start && buffer->short_beat != qel_heartbeat_count();
        if (used <= buffer->start || space >= step || reader_waits) {
            compact(buffer);
            tail = buffer->capacity - buffer->end;
            buffer->short_start = -1;
        } else if (buffer->short_start != buffer->start) {
            buffer->short_start = buffer->start;
            buffer->short_beat = qel_heartbeat_count();
        }
    } else {
        buffer->short_start = -1;
    }
    *room = tail < want ? tail : want;
    return buffer->storage + buffer->end;
}
