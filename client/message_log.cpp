// message_log: record format and the append of one record in one write.
#include "client/message_log.h"

#include "base/data_paths.h"
#include "scene/user_point.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void system_local_time(struct tm *out)
{
    time_t now = time(nullptr);
    // localtime_r fills the caller's struct, so no shared static buffer is involved.
    localtime_r(&now, out);
}

void (*local_time_source)(struct tm *) = system_local_time;
char folder[512] = "";
int last_error = 0;
char last_name[64] = "";
char last_folder[512] = "";

// Appends the text with the structure-breaking bytes escaped; returns the new length.
int append_escaped(char *out, int at, int size, const unsigned char *text, int length)
{
    for (int i = 0; i < length; i++) {
        // Room for the longest escape, a backslash, an x and two hex digits, plus the terminator.
        char escape[5];
        unsigned char c = text[i];
        if (c == '\n')
            memcpy(escape, "\\n", 3);
        else if (c == '\r')
            memcpy(escape, "\\r", 3);
        else if (c == '\\')
            memcpy(escape, "\\\\", 3);
        else if ((c < 0x20 && c != '\t') || c == 0x7F)
            snprintf(escape, sizeof escape, "\\x%02X", c);
        else
            escape[0] = (char)c, escape[1] = '\0';
        // A zero byte has already become a four-character escape, so strlen does not stop early.
        int n = (int)strlen(escape);
        // An escape goes in whole or not at all, and one byte stays free for the terminator.
        if (at + n > size - 1) break;
        memcpy(out + at, escape, (size_t)n);
        at += n;
    }
    out[at] = '\0';
    return at;
}

int append_text(char *out, int at, int size, const char *text)
{
    // snprintf returns the length the text needed, not what it wrote. With size 10 and at 8, "abc"
    // gives 11 although one character fitted, so the result is held at 9.
    int n = snprintf(out + at, (size_t)(size - at), "%s", text);
    at += n;
    return at < size ? at : size - 1;
}

// Writes the whole record with one write on a file opened for appending; a short write is
// cut off again so that the file keeps whole records only.
int write_record(const char *path, const char *record, int length)
{
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The folder is made at start-up; one that could not be made then (or went since) is
    // tried again, and its own failure (a read-only home) says more than "no such file".
    if (fd < 0 && errno == ENOENT && folder[0]) {
        if (!make_folders(folder, 0700)) return last_error = errno, 0;
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) return last_error = errno, 0;
    struct stat before;
    int have_size = fstat(fd, &before) == 0;
    ssize_t n = write(fd, record, (size_t)length);
    // A short write says nothing of why; the next one does (a full disk, a size limit).
    if (n >= 0 && n < length) {
        ssize_t again = write(fd, record + n, (size_t)(length - n));
        if (again == length - n)
            n = length;
        else
            last_error = again < 0 ? errno : ENOSPC;
    } else if (n < 0) {
        last_error = errno;
    }
    if (n != length && n > 0 && have_size && ftruncate(fd, before.st_size) != 0) n = -1;
    int closed = close(fd) == 0;
    if (n == length && !closed) last_error = errno;
    return n == length && closed;
}

} // namespace

void message_log_set_local_time(void (*local_time)(struct tm *out))
{
    local_time_source = local_time ? local_time : system_local_time;
}

void message_log_set_folder(const char *f)
{
    snprintf(folder, sizeof folder, "%s", f ? f : "");
}

void message_log_file_name(const struct tm *t, char *out, int size)
{
    snprintf(out, (size_t)size, "msg_%04d%02d%02d.txt", t->tm_year + 1900, t->tm_mon + 1,
             t->tm_mday);
}

int message_log_format_record(const struct tm *t, uint32_t sender, int has_position,
                              float longitude, float latitude, const char *text, int length,
                              char *out, int size)
{
    int at = snprintf(out, (size_t)size, "%d/%d/%d %d:%d:%d from %u ", t->tm_year + 1900,
                      t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, sender);
    if (at >= size) at = size - 1;
    if (has_position) {
        char position[64];
        snprintf(position, sizeof position, "(lo:%3.6f la:%3.6f)", (double)longitude,
                 (double)latitude);
        at = append_text(out, at, size, position);
    }
    at = append_text(out, at, size, "\n");
    // The text is passed with its length because it may contain zero bytes.
    at = append_escaped(out, at, size, reinterpret_cast<const unsigned char *>(text), length);
    return append_text(out, at, size, "\n\n");
}

int message_log_append(uint32_t sender, const char *text, int length)
{
    struct tm t;
    local_time_source(&t);
    char name[64], path[600];
    message_log_file_name(&t, name, (int)sizeof name);
    snprintf(last_name, sizeof last_name, "%s", name);
    if (folder[0])
        snprintf(path, sizeof path, "%s/%s", folder, name);
    else
        snprintf(path, sizeof path, "%s", name);

    const UserPoint *u = user_point_data(user_point_find(sender));
    char record[MESSAGE_LOG_RECORD_MAX + 1];
    int n =
        message_log_format_record(&t, sender, u != nullptr, u ? u->longitude : 0.0f,
                                  u ? u->latitude : 0.0f, text, length, record, (int)sizeof record);
    return write_record(path, record, n);
}

int message_log_last_error()
{
    return last_error;
}

const char *message_log_last_name()
{
    return last_name;
}

// Asked only when a write failed, so no append pays for naming the working folder.
const char *message_log_last_folder()
{
    if (folder[0]) return folder;
    if (!getcwd(last_folder, sizeof last_folder)) return "the working folder";
    return last_folder;
}
