// util: status, settings, memory hooks, the engine clock and the text utilities.
#include "engine/util.h"

#include "engine/osdep.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the engine's process-wide status, settings, allocator hooks and cached clock, and the
// small text helpers built on them. Most calls report through the shared qel_errno: failures store
// a code there, usually by way of util_fail, and successes set it back to 0, so a caller must read
// it before the next such call. Time is sampled only by qel_clock_refresh, and the readers return
// that sample until the next refresh. The text helpers build on each other: integer fields are
// found by qel_field_after, cut out by qel_copy_until and then converted. None of this state is
// locked.
int qel_errno;
int qel_select_width;

qel_settings_t qel_settings = {
    16,             // max_tcpcontexts
    1000,           // max_connections
    16,             // max_task_groups
    64,             // circ_tables
    64,             // fdset_capacity
    0,              // log_level
    "",             // log_directory
    0,              // log_rotation_size
    0,              // io_trace
    0,              // adaptive_wait
    1,              // write_divisor_limit
    QEL_POLL_EPOLL, // poll_backend
    5,              // listen_backlog
};

// Blocks from malloc_fn are released through free_fn, so replace the hooks as a set, and not while
// blocks from the old ones are still held.
qel_memory_hooks_t qel_memory_hooks = {malloc, realloc, free};

namespace
{

int32_t engine_time;
double engine_clock_usec;
qel_clock_source_fn clock_source;
uint32_t heartbeats;
int poll_activity;

enum { FIELD_DIGITS_MAX = 19, KV_LINE_MAX = 32767 };

} // namespace

int qel_get_last_error(void)
{
    return qel_errno;
}

void *qel_malloc(size_t size)
{
    // The hook's result is passed on as it is, and qel_errno becomes 0 even for null, so callers
    // must test the pointer.
    void *p = qel_memory_hooks.malloc_fn(size);
    qel_log_verbose("Note:10220 malloc(%u) returns %p\n", (unsigned)size, p);
    qel_errno = 0;
    return p;
}

void qel_free(void *pointer)
{
    qel_log_verbose("Note:10221 free(%p)\n", pointer);
    qel_memory_hooks.free_fn(pointer);
    qel_errno = 0;
}

void qel_set_clock_source(qel_clock_source_fn source)
{
    clock_source = source;
    // Refreshing at once keeps the readers from returning a sample of the previous source. A null
    // source goes back to the system clock.
    qel_clock_refresh();
}

void qel_clock_refresh(void)
{
    int64_t seconds = 0;
    int milliseconds = 0;
    if (clock_source != nullptr)
        clock_source(&seconds, &milliseconds);
    else
        osdep_time_now(&seconds, &milliseconds);
    engine_time = (int32_t)seconds;
    // Both values come from one sample: 10 s and 250 ms give 10 and 10250000.0.
    engine_clock_usec = (double)seconds * 1000000.0 + (double)milliseconds * 1000.0;
    qel_errno = 0;
}

int32_t qel_engine_time(void)
{
    return engine_time;
}

double qel_engine_clock_usec(void)
{
    return engine_clock_usec;
}

void util_count_heartbeat(void)
{
    heartbeats++;
}

uint32_t qel_heartbeat_count(void)
{
    return heartbeats;
}

void util_set_poll_activity(int activity)
{
    poll_activity = activity;
}

int qel_poll_activity(void)
{
    return poll_activity;
}

int qel_snprintf(char *buffer, int size, const char *format, ...)
{
    if (buffer == nullptr || size <= 0 || format == nullptr) return util_fail(QEL_E_INVAL);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, (size_t)size, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
    qel_errno = 0;
    // This is the untruncated length, so it can reach or pass size: "hello" into 3 bytes stores
    // "he" and returns 5.
    return n;
}

int qel_strlcpy(char *destination, int size, const char *source)
{
    if (destination == nullptr || source == nullptr || size <= 0) return util_fail(QEL_E_INVAL);
    int i = 0;
    for (; i < size - 1 && source[i] != '\0'; i++)
        destination[i] = source[i];
    destination[i] = '\0';
    qel_errno = 0;
    // 1 means the source was cut short; the copy is terminated either way.
    return source[i] != '\0' ? 1 : 0;
}

int qel_copy_until(char *destination, const char *source, char delimiter, int size)
{
    if (destination == nullptr || source == nullptr || size <= 0) return util_fail(QEL_E_INVAL);
    int i = 0;
    for (; i < size - 1 && source[i] != '\0' && source[i] != delimiter; i++)
        destination[i] = source[i];
    destination[i] = '\0';
    qel_errno = 0;
    // One more than the characters copied: "ab,c" cut at ',' gives 3, the offset of "c".
    return i + 1;
}

char *qel_bytes_to_cstring(char *buffer, int size, const void *bytes, int length)
{
    if (buffer == nullptr || size <= 0 || (bytes == nullptr && length > 0)) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    if (length < 0) length = 0;
    int n = length < size ? length : size;
    // memmove allows bytes to overlap buffer. When length reaches size, the last byte copied is
    // then overwritten by the terminator.
    if (n > 0) memmove(buffer, bytes, (size_t)n);
    buffer[length < size ? length : size - 1] = '\0';
    qel_errno = 0;
    return buffer;
}

const char *qel_field_after(const char *text, char delimiter, int n)
{
    if (text == nullptr || n < 0) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    qel_errno = 0;
    // Text without the delimiter is returned whole for whatever n, not as a missing field.
    if (n == 0 || strchr(text, delimiter) == nullptr || delimiter == '\0') return text;
    const char *p = text;
    // Each pass steps over one delimiter: in "a,b,c", n = 2 ends at "c" and n = 3 fails with
    // QEL_E_NO_FIELD.
    for (int found = 0; found < n; found++) {
        p = strchr(p, delimiter);
        if (p == nullptr) {
            qel_errno = QEL_E_NO_FIELD;
            return nullptr;
        }
        p++;
    }
    return p;
}

int qel_get_int_field(const char *text, char delimiter, int n, int32_t *out)
{
    if (text == nullptr || out == nullptr || n < 0) return util_fail(QEL_E_INVAL);
    if (text[0] == '\0') return util_fail(QEL_E_NO_FIELD);
    // Needed because qel_field_after would hand back the whole text here, and its first number
    // would pass for field n.
    if (n > 0 && strchr(text, delimiter) == nullptr) return util_fail(QEL_E_NO_FIELD);
    const char *field = qel_field_after(text, delimiter, n);
    if (field == nullptr) return util_fail(QEL_E_NO_FIELD);
    char digits[FIELD_DIGITS_MAX + 1];
    qel_copy_until(digits, field, delimiter, sizeof digits);
    long value = strtol(digits, nullptr, 10); // 19 characters fit a long; clamp to 32 bits
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *out = (int32_t)value;
    qel_errno = 0;
    return 0;
}

namespace
{

// Splits one line at the first "=" and hands it on; returns the callback's result.
int key_value_line(const char *path, int line_number, char *line, qel_key_value_fn callback)
{
    size_t length = strlen(line);
    if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n')
        line[length - 2] = '\0';
    else if (length >= 1 && line[length - 1] == '\n')
        line[length - 1] = '\0';
    // Only the first '=' splits, so "a=b=c" gives "a" and "b=c"; without one the value is empty.
    // Spaces are kept.
    char *equals = strchr(line, '=');
    const char *value = "";
    if (equals != nullptr) {
        *equals = '\0';
        value = equals + 1;
    }
    return callback(path, line_number, line, value);
}

} // namespace

int qel_read_key_value_file(const char *path, qel_key_value_fn callback)
{
    if (path == nullptr || callback == nullptr) return util_fail(QEL_E_INVAL);
    FILE *file = fopen(path, "r");
    if (file == nullptr) return util_fail(QEL_E_FOPEN);
    char line[KV_LINE_MAX + 1];
    int line_number = 0;
    while (fgets(line, sizeof line, file) != nullptr) {
        // Counted before the skip below, so the callback's numbers include comments and blank
        // lines.
        line_number++;
        if (line[0] == '#' || strlen(line) < 2) continue;
        // Key and value point into line, which the next read overwrites; a callback that keeps
        // them must copy. A negative result stops the reading and is returned.
        int rc = key_value_line(path, line_number, line, callback);
        if (rc < 0) {
            fclose(file);
            qel_errno = rc;
            return rc;
        }
    }
    fclose(file);
    qel_errno = 0;
    return 0;
}
