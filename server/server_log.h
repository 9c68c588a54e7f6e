// server_log: the server's log lines on standard error, each with a time stamp. Call from
// the server's one thread.
//
// Lines: one per connect, login, logout, refusal and error. Texts from the network (nicknames)
// pass through log_safe_text first, and no password and no message text is ever logged.
//
// Priorities: a line whose text starts with "error:" is an error, "warning:" a warning, a
// verbose line a debug line, every other line information. When standard error is the
// journal (systemd's JOURNAL_STREAM names it), each line starts with its syslog priority
// (<3>, <4>, <6>, <7>), so `journalctl -p warning` shows only what needs an operator.
#ifndef PARVELA_SERVER_LOG_H
#define PARVELA_SERVER_LOG_H

// Verbose lines (dropped records, rate limits, sends refused) appear only when switched on.
void server_log_set_verbose(int on);

// Tests catch the lines here instead of standard error (null restores standard error). The
// line (without its newline) is valid only during the call.
typedef void (*ServerLogWriter)(const char *line);
void server_log_set_writer(ServerLogWriter writer);

// Whether lines carry their priority in front: on, off, or (server_log_detect_journal) on
// exactly when standard error is the stream that JOURNAL_STREAM names. The writer, too, is
// handed the line with its priority while this is on.
void server_log_set_journal(int on);
void server_log_detect_journal(void);
// The syslog priority of a line's text (without time stamp) as described above.
#define LOG_PRIORITY_ERROR   3
#define LOG_PRIORITY_WARNING 4
#define LOG_PRIORITY_INFO    6
#define LOG_PRIORITY_DEBUG   7
int server_log_priority(const char *text, int verbose);
// "<N>" for a line of that priority written without server_log (the start-up's own errors) in
// journal mode, else "".
const char *server_log_prefix(int priority);
// An engine log line ("Fatal:1231 ...", "Warning:4401 ...", "Note:10351 ...", with its
// newline) as the server writes it: with its priority in front in journal mode.
void server_log_engine_line(const char *line, int length);

// "YYYY-MM-DD HH:MM:SS parvela-server: " + the formatted text + newline.
void server_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void server_log_verbose(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies length bytes into out so that a line stays one readable line: printable ASCII and
// well-formed UTF-8 stay as they are (a backslash and a double quote are escaped), while
// control bytes (C0, DEL and the C1 controls U+0080..U+009F), and every byte that is not part
// of a well-formed UTF-8 sequence, become \xNN. Always terminates, never cuts a sequence;
// cuts short with "..." when out is too small. Returns out.
char *log_safe_text(char *out, int size, const char *bytes, int length);

// Room for log_safe_text of a nickname (32 bytes, four characters each, terminator).
#define LOG_SAFE_NICKNAME (4 * 32 + 4)

#endif
