// server_log: time-stamped lines on standard error, and the sanitizer for network texts.
#include "server/server_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace
{

int verbose_on = 0;
ServerLogWriter log_writer = nullptr;

void write_line(const char *format, va_list args)
{
    char line[1024];
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    size_t used = strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S parvela-server: ", &parts);
    vsnprintf(line + used, sizeof line - used, format, args);
    if (log_writer != nullptr) {
        log_writer(line);
        return;
    }
    fprintf(stderr, "%s\n", line);
}

} // namespace

void server_log_set_verbose(int on)
{
    verbose_on = on;
}

void server_log_set_writer(ServerLogWriter writer)
{
    log_writer = writer;
}

void server_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

void server_log_verbose(const char *format, ...)
{
    if (!verbose_on) return;
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

char *log_safe_text(char *out, int size, const char *bytes, int length)
{
    if (out == nullptr || size <= 0) return out;
    int used = 0;
    for (int i = 0; i < length && bytes != nullptr; i++) {
        unsigned char c = (unsigned char)bytes[i];
        char piece[5];
        if (c == '\\' || c == '"') {
            snprintf(piece, sizeof piece, "\\%c", c);
        } else if (c >= 0x20 && c <= 0x7E) {
            snprintf(piece, sizeof piece, "%c", c);
        } else {
            snprintf(piece, sizeof piece, "\\x%02x", c);
        }
        int n = (int)strlen(piece);
        if (used + n > size - 1) {
            // Not everything fits: end with "..." where there is room for it.
            int keep = size - 4 < used ? (size - 4 < 0 ? 0 : size - 4) : used;
            used = keep;
            if (size - 1 - used >= 3) {
                memcpy(out + used, "...", 3);
                used += 3;
            }
            break;
        }
        memcpy(out + used, piece, (size_t)n);
        used += n;
    }
    out[used] = '\0';
    return out;
}
