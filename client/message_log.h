// message_log: the daily text files of received messages, "msg_YYYYMMDD.txt" in the
// working folder, opened, appended and closed for every message. Main thread only.
//
// A record is the line "<y>/<m>/<d> <h>:<m>:<s> from <id> " (plus "(lo:%3.6f la:%3.6f)" when
// the sender's marker exists), then the text on a line of its own and an empty line. The text
// is written as received, except that the bytes which could end its line or break the file
// apart are written as escapes: "\n", "\r", "\\" and "\xNN" for the other control bytes
// (below 0x20 but tab, and 0x7F). So every record is exactly three lines, a text can never
// forge a record of its own, and the escapes read back to the bytes received.
#pragma once

#include <cstdint>
#include <ctime>

// The largest record: the first line and a text of 128 bytes that are all escapes.
inline constexpr int MESSAGE_LOG_RECORD_MAX = 96 + 4 * 128 + 3;

// The local time of a record; tests install their own (null: the system's local time).
void message_log_set_local_time(void (*local_time)(struct tm *out));
// The folder the files go to; empty or null: the working folder.
void message_log_set_folder(const char *folder);

// "msg_YYYYMMDD.txt" of that date (zero-padded, so every day has a file of its own).
void message_log_file_name(const struct tm *t, char *out, int size);
// The whole record. has_position: the sender's marker exists, at longitude/latitude degrees.
// Returns its length (the record is cut at size - 1 bytes; MESSAGE_LOG_RECORD_MAX + 1 is
// always enough).
int message_log_format_record(const struct tm *t, uint32_t sender, int has_position,
                              float longitude, float latitude, const char *text, int length,
                              char *out, int size);

// Appends the record of one received text (length bytes, zero bytes allowed), with the
// sender's marker looked up for its coordinates. 1 written; 0 when the file cannot be
// opened or written, and then that record alone is lost (a half-written record is cut off).
int message_log_append(uint32_t sender, const char *text, int length);
// After a failed append: its errno (ENOSPC for a full disk) and the day's file name it meant.
int message_log_last_error();
const char *message_log_last_name();
// The folder it meant, absolute where the working folder is meant.
const char *message_log_last_folder();
