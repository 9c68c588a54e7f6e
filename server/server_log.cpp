// server_log: time-stamped lines on standard error, their priorities for the journal, and
// the sanitizer for network texts.
#include "server/server_log.h"

#include "base/utf8.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{

int verbose_on = 0;
int journal_on = 0;
ServerLogWriter log_writer = nullptr;

bool starts_with(const char *text, const char *word)
{
    return strncmp(text, word, strlen(word)) == 0;
}

void write_line(int verbose, const char *format, va_list args)
{
    char line[1024];
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    size_t used = 0;
    if (journal_on) used = 3; // "<N>", filled in once the text is known
    used += strftime(line + used, sizeof line - used, "%Y-%m-%d %H:%M:%S parvela-server: ", &parts);
    size_t text_at = used;
    vsnprintf(line + used, sizeof line - used, format, args);
    if (journal_on) {
        line[0] = '<';
        line[1] = (char)('0' + server_log_priority(line + text_at, verbose));
        line[2] = '>';
    }
    if (log_writer != nullptr) {
        log_writer(line);
        return;
    }
    fprintf(stderr, "%s\n", line);
}

// The engine's class word of a line: Fatal and Bug need an operator as errors do.
int engine_priority(const char *line)
{
    if (starts_with(line, "Fatal:") || starts_with(line, "Bug:")) return LOG_PRIORITY_ERROR;
    if (starts_with(line, "Warning:")) return LOG_PRIORITY_WARNING;
    if (starts_with(line, "Note:")) return LOG_PRIORITY_DEBUG;
    return LOG_PRIORITY_INFO;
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

void server_log_set_journal(int on)
{
    journal_on = on;
}

// JOURNAL_STREAM is "DEVICE:INODE" of the stream systemd connected; a child that inherited
// the variable but writes elsewhere (a pipe of its own) must not get the prefixes.
void server_log_detect_journal(void)
{
    journal_on = 0;
    const char *stream = getenv("JOURNAL_STREAM");
    unsigned long long device = 0, inode = 0;
    if (stream == nullptr || sscanf(stream, "%llu:%llu", &device, &inode) != 2) return;
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0) return;
    journal_on = (unsigned long long)st.st_dev == device && (unsigned long long)st.st_ino == inode;
}

int server_log_priority(const char *text, int verbose)
{
    if (starts_with(text, "error:")) return LOG_PRIORITY_ERROR;
    if (starts_with(text, "warning:")) return LOG_PRIORITY_WARNING;
    return verbose ? LOG_PRIORITY_DEBUG : LOG_PRIORITY_INFO;
}

const char *server_log_prefix(int priority)
{
    static char prefix[4];
    if (!journal_on || priority < 0 || priority > 7) return "";
    snprintf(prefix, sizeof prefix, "<%d>", priority);
    return prefix;
}

void server_log_engine_line(const char *line, int length)
{
    if (journal_on) fprintf(stderr, "<%d>", engine_priority(line));
    fwrite(line, 1, (size_t)length, stderr);
}

void server_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(0, format, args);
    va_end(args);
}

void server_log_verbose(const char *format, ...)
{
    if (!verbose_on) return;
    va_list args;
    va_start(args, format);
    write_line(1, format, args);
    va_end(args);
}

namespace
{

// The bytes at `bytes` as they go into a line: a whole UTF-8 sequence as it is, or one byte
// escaped. Returns how many input bytes the piece stands for.
int safe_piece(const unsigned char *bytes, int left, char piece[8])
{
    unsigned char c = bytes[0];
    if (c == '\\' || c == '"') {
        snprintf(piece, 8, "\\%c", c);
        return 1;
    }
    if (c >= 0x20 && c <= 0x7E) {
        snprintf(piece, 8, "%c", c);
        return 1;
    }
    uint32_t code_point = 0;
    int length = c >= 0x80 ? utf8_sequence_length(bytes, left, &code_point) : 0;
    if (length > 1 && code_point >= 0xA0) {
        memcpy(piece, bytes, (size_t)length);
        piece[length] = '\0';
        return length;
    }
    snprintf(piece, 8, "\\x%02x", c);
    return 1;
}

} // namespace

char *log_safe_text(char *out, int size, const char *bytes, int length)
{
    if (out == nullptr || size <= 0) return out;
    int used = 0;
    // Where the last pieces ended: a cut for "..." goes back at most three bytes, and only to
    // the end of a whole piece, so no escape and no UTF-8 sequence is broken.
    int ends[4] = {0, 0, 0, 0};
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes);
    for (int i = 0, pieces = 0; i < length && bytes != nullptr; pieces++) {
        char piece[8];
        i += safe_piece(in + i, length - i, piece);
        int n = (int)strlen(piece);
        if (used + n > size - 1) {
            int keep = 0;
            for (int k = 0; k < 4 && k < pieces; k++)
                if (ends[k] <= size - 4 && ends[k] > keep) keep = ends[k];
            used = keep;
            if (size - 1 - used >= 3) {
                memcpy(out + used, "...", 3);
                used += 3;
            }
            break;
        }
        memcpy(out + used, piece, (size_t)n);
        used += n;
        ends[pieces % 4] = used;
    }
    out[used] = '\0';
    return out;
}
