// history_store: the texts said in and out, kept across restarts in one SQLite file (WAL) under
// the user's data folder, beside the day's logs (which stay as they are). Rows carry the time,
// the direction, the peer's nickname and id, the server's host and port and whether the text was
// read. A file that is not a database is set aside as "<path>.bad" and a new one made; a write
// that fails (a full disk) is told once. Every statement binds its values. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A text of the server itself (an announcement, a system text) rather than of a person.
inline constexpr int HISTORY_KIND_PERSON = 0;
inline constexpr int HISTORY_KIND_SERVER = 1;
inline constexpr const char *HISTORY_FILE_NAME = "history.sqlite";
inline constexpr const char *HISTORY_BAD_SUFFIX = ".bad";

struct HistoryText {
    int64_t row;  // the store's id; 0 before it is stored
    int64_t time; // seconds since 1970
    int32_t outgoing;
    int32_t kind; // HISTORY_KIND_*
    int32_t read;
    uint32_t peer_id; // the peer's id in the session of that time
    int32_t port;
    std::string nickname, host, text;
};

// Opens (or makes) the file. False when no store could be had; history_store_notice() then
// says why. A file that is not a database is renamed "<path>.bad" first (the notice says so).
bool history_store_open(const char *path);
void history_store_close();
bool history_store_is_open();
// What the user should hear of the last open or failed write (empty when nothing); cleared by
// reading it.
std::string history_store_take_notice();

// Stores the text; its row id, or 0 when it could not be written (told once until a write
// succeeds again).
int64_t history_store_add(const HistoryText *t);
// Every unread text from this peer of this server is read now; false on a failed write.
bool history_store_mark_peer_read(int kind, const char *nickname, const char *host, int port);
bool history_store_mark_row_read(int64_t row);
// The newest `recent` texts of this server and every unread one, oldest first.
bool history_store_load(const char *host, int port, int recent, std::vector<HistoryText> *out);
// Every text goes; false on a failed write.
bool history_store_clear();
// Texts older than `days` before `now` go, then the oldest until the file's used pages fit
// `max_bytes`; how many texts went (-1 on failure).
int64_t history_store_trim(int64_t now, int days, int64_t max_bytes);
// Texts in the store, and the bytes its pages in use take.
int64_t history_store_count();
int64_t history_store_used_bytes();
