// log: the error and verbose prints, the log files and their rotation.
#include "engine/util.h"

#include <cstdarg>
#include <cstdio>

namespace
{

enum { LINE_MAX_CHARS = 4096, PATH_MAX_CHARS = 512, HEX_PER_LINE = 16 };

int log_pid;
int log_sequence;
unsigned log_bytes_written;
qel_log_writer_fn log_writer;

// Opens the current log file for appending, rotating first when the size is exceeded;
// null means standard error.
FILE *open_log_file()
{
    if (qel_settings.log_directory[0] == '\0') return nullptr;
    if (qel_settings.log_rotation_size != 0 && log_bytes_written > qel_settings.log_rotation_size) {
        log_sequence++;
        log_bytes_written = 0;
    }
    char path[PATH_MAX_CHARS];
    snprintf(path, sizeof path, "%s/stderr.%d.%d", qel_settings.log_directory, log_pid,
             log_sequence);
    return fopen(path, "a");
}

void write_line(const char *format, va_list args)
{
    static char line[LINE_MAX_CHARS];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0) return;
    if (n >= (int)sizeof line) n = (int)sizeof line - 1;
    if (log_writer != nullptr) {
        log_writer(line, n);
        return;
    }
    FILE *file = open_log_file();
    if (file == nullptr) {
        fwrite(line, 1, (size_t)n, stderr);
        return;
    }
    fwrite(line, 1, (size_t)n, file);
    fclose(file);
    log_bytes_written += (unsigned)n;
}

} // namespace

void log_set_pid(int pid)
{
    log_pid = pid;
}

void qel_set_log_writer(qel_log_writer_fn writer)
{
    log_writer = writer;
}

void qel_log_error(const char *format, ...)
{
    if (qel_settings.log_level < 0) return;
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

void qel_log_verbose(const char *format, ...)
{
    if (qel_settings.log_level <= 0) return;
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

// Writes 16 bytes per print; the text is the same as one "%02x " print per byte.
void qel_hexdump(const void *bytes, int length)
{
    if (bytes == nullptr || length <= 0) return;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    char text[HEX_PER_LINE * 3 + 2];
    int used = 0;
    for (int i = 0; i < length; i++) {
        used += snprintf(text + used, sizeof text - (size_t)used, "%02x ", p[i]);
        if ((i + 1) % HEX_PER_LINE == 0) {
            text[used++] = '\n';
            text[used] = '\0';
            qel_log_error("%s", text);
            used = 0;
        }
    }
    if (used > 0) qel_log_error("%s", text);
}
