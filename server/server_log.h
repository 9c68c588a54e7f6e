// server_log: the server's log lines on standard error, each with a time stamp. Call from
// the server's one thread.
//
// Lines: one per connect, login, logout, refusal and error. Texts from the network (nicknames)
// pass through log_safe_text first, and no password and no message text is ever logged.
#ifndef PARVELA_SERVER_LOG_H
#define PARVELA_SERVER_LOG_H

// Verbose lines (dropped records, rate limits, sends refused) appear only when switched on.
void server_log_set_verbose(int on);

// Tests catch the lines here instead of standard error (null restores standard error). The
// line (without its newline) is valid only during the call.
typedef void (*ServerLogWriter)(const char *line);
void server_log_set_writer(ServerLogWriter writer);

// "YYYY-MM-DD HH:MM:SS parvela-server: " + the formatted text + newline.
void server_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void server_log_verbose(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies length bytes into out as printable ASCII: bytes 0x20..0x7E stay (a backslash and a
// double quote are escaped), every other byte becomes \xNN. Always terminates; cuts short
// with "..." when out is too small. Returns out.
char *log_safe_text(char *out, int size, const char *bytes, int length);

// Room for log_safe_text of a nickname (32 bytes, four characters each, terminator).
#define LOG_SAFE_NICKNAME (4 * 32 + 4)

#endif
