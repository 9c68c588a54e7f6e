// conn: linear buffers, byte queues on one pool element that compact on append, or rings
// that never compact.
#include "engine/conn.h"

#include "engine/array.h"
#include "engine/util.h"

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

// Where the byte at logical offset at (start <= at < start + capacity) of a ring lies.
int32_t ring_index(const linbuf *buffer, int32_t at)
{
    return at >= buffer->capacity ? at - buffer->capacity : at;
}

// The n bytes from logical offset at of a ring as at most two runs: copies them out, or
// wipes them when out is null.
void ring_runs(linbuf *buffer, int32_t at, int32_t n, unsigned char *out)
{
    int32_t first_at = ring_index(buffer, at);
    int32_t first = buffer->capacity - first_at < n ? buffer->capacity - first_at : n;
    if (out != nullptr) {
        memcpy(out, buffer->storage + first_at, (size_t)first);
        memcpy(out + first, buffer->storage, (size_t)(n - first));
    } else {
        OPENSSL_cleanse(buffer->storage + first_at, (size_t)first);
        if (n > first) OPENSSL_cleanse(buffer->storage, (size_t)(n - first));
    }
}

int ring_append(linbuf *buffer, const void *bytes, int32_t length)
{
    if (linbuf_space(buffer) < length) return util_fail(QEL_E_FULL);
    int32_t at = ring_index(buffer, buffer->end);
    int32_t first = buffer->capacity - at < length ? buffer->capacity - at : length;
    const unsigned char *from = static_cast<const unsigned char *>(bytes);
    if (first > 0) memcpy(buffer->storage + at, from, (size_t)first);
    if (length > first) memcpy(buffer->storage, from + first, (size_t)(length - first));
    buffer->end += length;
    linbuf_note_write(buffer);
    qel_errno = 0;
    return length;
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
    buffer->ring = 0;
    buffer->touched = 0;
    buffer->quiet = 0;
}

int linbuf_init(linbuf *buffer, int array)
{
    // Unset first, so that after a failed allocation linbuf_release has nothing to free.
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
    if (buffer->wipe && buffer->storage != nullptr && buffer->end > buffer->start) {
        if (buffer->ring)
            ring_runs(buffer, buffer->start, buffer->end - buffer->start, nullptr);
        else
            OPENSSL_cleanse(buffer->storage + buffer->start, (size_t)(buffer->end - buffer->start));
    }
    // The next user of the element starts with nothing written: what this one used goes
    // back now, or no later trim would know of it.
    if (buffer->storage != nullptr && buffer->touched > 0)
        array_release_pages(buffer->array, buffer->storage, (uint32_t)buffer->touched);
    if (buffer->storage != nullptr) qel_free_array_object(buffer->array, buffer->storage);
    linbuf_unset(buffer);
}

int linbuf_append(linbuf *buffer, const void *bytes, int32_t length)
{
    if (length < 0 || (bytes == nullptr && length > 0)) return util_fail(QEL_E_INVAL);
    if (buffer->ring) return ring_append(buffer, bytes, length);
    if (buffer->capacity - buffer->end < length) compact(buffer);
    if (buffer->capacity - buffer->end < length) return util_fail(QEL_E_FULL);
    if (length > 0) memcpy(buffer->storage + buffer->end, bytes, (size_t)length);
    buffer->end += length;
    linbuf_note_write(buffer);
    qel_errno = 0;
    return length;
}

int linbuf_append_pair(linbuf *buffer, const void *first, int32_t first_length, const void *second,
                       int32_t second_length)
{
    if (first_length < 0 || second_length < 0 || (first == nullptr && first_length > 0) ||
        (second == nullptr && second_length > 0))
        return util_fail(QEL_E_INVAL);
    int32_t length = first_length + second_length;
    if (linbuf_space(buffer) < length) return util_fail(QEL_E_FULL);
    // A ring's end with room for both runs: both copies straight in, as most records go.
    int32_t at = buffer->ring ? ring_index(buffer, buffer->end) : buffer->end;
    if (at + length > buffer->capacity) {
        linbuf_append(buffer, first, first_length);
        return linbuf_append(buffer, second, second_length) < 0 ? qel_errno : length;
    }
    unsigned char *to = buffer->storage + at;
    if (first_length > 0) memcpy(to, first, (size_t)first_length);
    if (second_length > 0) memcpy(to + first_length, second, (size_t)second_length);
    buffer->end += length;
    linbuf_note_write(buffer);
    qel_errno = 0;
    return length;
}

int32_t linbuf_consume_all_ways(linbuf *buffer, void *destination, int32_t length)
{
    int32_t used = buffer->end - buffer->start;
    if (used <= 0 || length <= 0) return 0;
    int32_t n = length < used ? length : used;
    if (buffer->ring) {
        if (destination != nullptr)
            ring_runs(buffer, buffer->start, n, static_cast<unsigned char *>(destination));
        if (buffer->wipe) ring_runs(buffer, buffer->start, n, nullptr);
    } else {
        if (destination != nullptr) memcpy(destination, buffer->storage + buffer->start, (size_t)n);
        if (buffer->wipe) OPENSSL_cleanse(buffer->storage + buffer->start, (size_t)n);
    }
    buffer->start += n;
    if (buffer->start == buffer->end) {
        buffer->start = 0;
        buffer->end = 0;
    } else if (buffer->start >= buffer->capacity) { // only a ring's start passes the end
        buffer->start -= buffer->capacity;
        buffer->end -= buffer->capacity;
    }
    return n;
}

unsigned char *linbuf_tail(linbuf *buffer, int32_t length)
{
    if (buffer->storage == nullptr || length < 0 || buffer->ring) return nullptr;
    if (buffer->capacity - buffer->end < length) compact(buffer);
    if (buffer->capacity - buffer->end < length) return nullptr;
    return buffer->storage + buffer->end;
}

void linbuf_commit(linbuf *buffer, int32_t length)
{
    buffer->end += length;
    linbuf_note_write(buffer);
}

void linbuf_trim(linbuf *buffer)
{
    if (buffer->storage == nullptr || buffer->touched == 0) return;
    if (buffer->end != buffer->start) {
        buffer->quiet = 0;
        return;
    }
    if (++buffer->quiet < LINBUF_QUIET_WALKS) return;
    int32_t used = buffer->touched < buffer->capacity ? buffer->touched : buffer->capacity;
    array_release_pages(buffer->array, buffer->storage, (uint32_t)used);
    buffer->touched = 0;
    buffer->quiet = 0;
}

// What linbuf_room gives for want bytes (of a set, linear buffer): the room, and whether the
// unread bytes must move to the front first. A refusal is noted, so that the heartbeat after
// it can tell a reader that took nothing meanwhile.
int32_t plan_room(linbuf *buffer, int32_t want, bool *compact_first)
{
    *compact_first = false;
    int32_t tail = buffer->capacity - buffer->end;
    int32_t used = buffer->end - buffer->start;
    int32_t space = buffer->capacity - used;
    if (want > space) want = space;
    if (tail < want && buffer->start > 0) {
        bool reader_waits =
            buffer->short_start == buffer->start && buffer->short_beat != qel_heartbeat_count();
        // A move no larger than the room it leaves costs at most one copy of every byte the
        // reader took; a larger one would copy the buffer again and again for a reader that
        // takes less per heartbeat than a read brings, and who has more than half a buffer
        // to take meanwhile.
        if (used <= space || reader_waits) {
            *compact_first = true;
            return want;
        }
        if (buffer->short_start != buffer->start) {
            buffer->short_start = buffer->start;
            buffer->short_beat = qel_heartbeat_count();
        }
    } else {
        buffer->short_start = -1;
    }
    return tail < want ? tail : want;
}

unsigned char *linbuf_room(linbuf *buffer, int32_t want, int32_t *room)
{
    *room = 0;
    if (buffer->ring) return nullptr;
    if (buffer->storage == nullptr || want <= 0) return buffer->storage;
    bool compact_first = false;
    *room = plan_room(buffer, want, &compact_first);
    if (compact_first) {
        compact(buffer);
        buffer->short_start = -1;
    }
    return buffer->storage + buffer->end;
}

int32_t linbuf_room_ahead(linbuf *buffer, int32_t want)
{
    if (buffer->ring || buffer->storage == nullptr || want <= 0) return 0;
    bool compact_first = false;
    return plan_room(buffer, want, &compact_first);
}
