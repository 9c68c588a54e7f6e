// history_store: one SQLite connection, its prepared statements and the notices of its troubles.
#include "client/history_store.h"

#include "base/data_paths.h"
#include "base/debug_text.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// Null while the store is closed. The functions below test it, directly or through a Statement
// that could not be prepared.
sqlite3 *db = nullptr;
std::string open_path;
// Holds one notice: a later trouble overwrites an earlier one that has not been taken yet.
std::string notice;
// Set by the first failed write; a stored text or a fresh open clears it.
bool write_failure_told = false;
constexpr int HISTORY_BUSY_WAIT_MS = 100;

// WAL with NORMAL synchronisation: a killed process loses nothing committed, and a write costs
// no fsync of its own. Incremental auto-vacuum lets the size bound give pages back to the disk.
const char *const SCHEMA = "PRAGMA auto_vacuum = INCREMENTAL;"
                           "PRAGMA journal_mode = WAL;"
                           "PRAGMA synchronous = NORMAL;"
                           "CREATE TABLE IF NOT EXISTS texts("
                           " id INTEGER PRIMARY KEY, time INTEGER NOT NULL,"
                           " outgoing INTEGER NOT NULL, kind INTEGER NOT NULL,"
                           " nickname TEXT NOT NULL, peer_id INTEGER NOT NULL,"
                           " host TEXT NOT NULL, port INTEGER NOT NULL,"
                           " body BLOB NOT NULL, read INTEGER NOT NULL);"
                           "CREATE INDEX IF NOT EXISTS texts_time ON texts(time);"
                           "CREATE INDEX IF NOT EXISTS texts_unread ON texts(host, port, kind,"
                           " nickname) WHERE read = 0;";

bool is_damage(int code)
{
    // The low byte is the primary result code and the upper bits refine it. SQLITE_CORRUPT_INDEX,
    // 779, is 3 * 256 + 11 and comes down to SQLITE_CORRUPT, 11.
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// A failed write is told once, until one succeeds again.
void write_failed(const char *what)
{
    debug_text("history: %s: %s", what, sqlite3_errmsg(db));
    if (write_failure_told) return;
    write_failure_told = true;
    notice = std::string("The history file cannot be written (") + sqlite3_errmsg(db) +
             "); texts are still written to the day's log.";
}

// A statement with its values bound and stepped to the end; false on failure.
struct Statement {
    // Stays null when the store is closed or the SQL does not compile. SQLite answers a bind on a
    // null statement with an error code and run() returns false, so callers may bind first and
    // check the outcome once.
    sqlite3_stmt *s = nullptr;
    explicit Statement(const char *sql)
    {
        if (db) sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Statement()
    {
        sqlite3_finalize(s);
    }
    // A copy would finalize the same statement a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    void text(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT has SQLite copy the bytes during the call. Callers passing a const char
        // * create a temporary string that is gone before run(), so a borrowed pointer would
        // dangle. Parameter numbers start at 1.
        sqlite3_bind_text(s, i, v.data(), (int)v.size(), SQLITE_TRANSIENT);
    }
    void number(int i, int64_t v)
    {
        sqlite3_bind_int64(s, i, v);
    }
    bool run()
    {
        if (!s) return false;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }
};

void close_db()
{
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

int open_and_prepare(const char *path)
{
    // SQLite usually hands back a connection even when opening fails, so after an error the caller
    // still has to go through close_db.
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A second client of the same user (a headless one beside the window) may hold the write
    // lock for a moment; waiting longer would stall the frame.
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, HISTORY_BUSY_WAIT_MS);
    // auto_vacuum stands first in SCHEMA because it must be set before the first table is made. On
    // an existing file the IF NOT EXISTS clauses leave the stored texts alone.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, SCHEMA, nullptr, nullptr, nullptr);
    // The schema may already stand in a file whose pages are broken: a read of each index's
    // first page and of the table finds most of that at no cost worth naming.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT max(id), min(time) FROM texts", nullptr, nullptr, nullptr);
    return rc;
}

// The connection must be closed before this. When the file cannot be renamed it is removed, so
// that a new one can take its path either way.
void set_aside(const char *path)
{
    std::string bad = std::string(path) + HISTORY_BAD_SUFFIX;
    if (rename(path, bad.c_str()) != 0) {
        remove(path);
        bad = "(removed)";
    }
    // These companions belong to the damaged file. A write-ahead log left behind would be taken
    // for the new database's own.
    for (const char *suffix : {"-wal", "-shm"})
        remove((std::string(path) + suffix).c_str());
    notice = std::string("The history file ") + path + " was damaged; it was set aside as " + bad +
             " and a new one was made.";
}

// Why the file's folder is not there to hold it: empty when it stands or could be made.
std::string folder_problem(const std::string &path)
{
    size_t slash = path.rfind('/');
    // A bare file name or a file directly under the root has no folder that needs making.
    if (slash == std::string::npos || slash == 0) return "";
    std::string folder = path.substr(0, slash);
    if (make_folders(folder, 0700)) return "";
    return std::string("its folder ") + folder + " cannot be made: " + strerror(errno);
}

} // namespace

bool history_store_open(const char *path)
{
    history_store_close();
    // SQLite creates a missing file but not a missing folder, so the folder comes first. Its
    // trouble is only remembered here and serves as the explanation if the open then fails.
    std::string folder_trouble = folder_problem(path);
    int rc = open_and_prepare(path);
    // Only damage moves the file away. A locked or unwritable one is left in place and reported
    // below. The second attempt is the last, and if it fails too its notice replaces the one from
    // set_aside.
    if (rc != SQLITE_OK && is_damage(rc)) {
        debug_text("history: %s is damaged (%s)", path, sqlite3_errstr(rc));
        close_db();
        set_aside(path);
        rc = open_and_prepare(path);
    }
    if (rc != SQLITE_OK) {
        std::string why = folder_trouble.empty() ? sqlite3_errstr(rc) : folder_trouble;
        notice = std::string("The history file ") + path + " cannot be opened (" + why +
                 "); nothing said is kept beyond the day's log.";
        close_db();
        return false;
    }
    open_path = path;
    write_failure_told = false;
    debug_text("history: %s open", path);
    return true;
}

void history_store_close()
{
    // The notice is left standing, so a trouble can still be told after the store has closed.
    close_db();
    open_path.clear();
}

bool history_store_is_open()
{
    return db != nullptr;
}

std::string history_store_take_notice()
{
    std::string n;
    n.swap(notice);
    return n;
}

int64_t history_store_add(const HistoryText *t)
{
    // 0 serves as "not stored", since the row ids SQLite assigns here start at 1.
    if (!db) return 0;
    Statement st("INSERT INTO texts(time, outgoing, kind, nickname, peer_id, host, port, body,"
                 " read) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.number(1, t->time);
    st.number(2, t->outgoing);
    st.number(3, t->kind);
    st.text(4, t->nickname);
    st.number(5, t->peer_id);
    st.text(6, t->host);
    st.number(7, t->port);
    // Bound as a blob with its length, so the body comes back byte for byte, zero bytes included.
    sqlite3_bind_blob(st.s, 8, t->text.data(), (int)t->text.size(), SQLITE_TRANSIENT);
    st.number(9, t->read);
    if (!st.run()) {
        write_failed("a text could not be stored");
        return 0;
    }
    write_failure_told = false;
    return sqlite3_last_insert_rowid(db);
}

bool history_store_mark_peer_read(int kind, const char *nickname, const char *host, int port)
{
    // One file holds the texts of several servers, hence host and port in the condition. It has
    // the same columns and the same read = 0 as the index texts_unread, which lets SQLite find the
    // rows without scanning the table.
    Statement st("UPDATE texts SET read = 1 WHERE read = 0 AND host = ? AND port = ? AND kind = ?"
                 " AND nickname = ?");
    st.text(1, host);
    st.number(2, port);
    st.number(3, kind);
    st.text(4, nickname);
    if (st.run()) return true;
    // A closed store is a normal state and gives no notice; only a failed write on an open one
    // does.
    if (db) write_failed("texts could not be marked read");
    return false;
}

bool history_store_mark_row_read(int64_t row)
{
    Statement st("UPDATE texts SET read = 1 WHERE id = ?");
    st.number(1, row);
    if (st.run()) return true;
    if (db) write_failed("a text could not be marked read");
    return false;
}

bool history_store_load(const char *host, int port, int recent, std::vector<HistoryText> *out)
{
    out->clear();
    // Takes the newest rows of this server and adds older ones that are still unread. With a limit
    // of 2, rows 1 to 5 and row 2 unread, it gives 2, 4 and 5. The order by id is the order of
    // storing, which the conversations rely on when they rebuild their lists.
    Statement st("SELECT id, time, outgoing, kind, nickname, peer_id, host, port, body, read"
                 " FROM texts WHERE host = ?1 AND port = ?2 AND (id IN (SELECT id FROM texts"
                 " WHERE host = ?1 AND port = ?2 ORDER BY id DESC LIMIT ?3) OR read = 0)"
                 " ORDER BY id");
    if (!st.s) return false;
    st.text(1, host);
    st.number(2, port);
    st.number(3, recent);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        HistoryText t;
        t.row = sqlite3_column_int64(st.s, 0);
        t.time = sqlite3_column_int64(st.s, 1);
        t.outgoing = sqlite3_column_int(st.s, 2);
        t.kind = sqlite3_column_int(st.s, 3);
        t.nickname = (const char *)sqlite3_column_text(st.s, 4);
        t.peer_id = (uint32_t)sqlite3_column_int64(st.s, 5);
        t.host = (const char *)sqlite3_column_text(st.s, 6);
        t.port = sqlite3_column_int(st.s, 7);
        const void *body = sqlite3_column_blob(st.s, 8);
        t.text.assign(body ? (const char *)body : "", (size_t)sqlite3_column_bytes(st.s, 8));
        t.read = sqlite3_column_int(st.s, 9);
        out->push_back(std::move(t));
    }
    // False when an error ended the loop; the rows read before it are still in out.
    return rc == SQLITE_DONE;
}

bool history_store_clear()
{
    Statement st("DELETE FROM texts");
    bool done = st.run();
    if (done) sqlite3_exec(db, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
    return done;
}

int64_t history_store_count()
{
    Statement st("SELECT count(*) FROM texts");
    // -1 tells a failure or a closed store from an empty table, which gives 0.
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(st.s, 0);
}

int64_t history_store_used_bytes()
{
    // Free pages are left out: 100 pages with 20 free at 4096 bytes count as 327680. Deletions
    // thus lower the figure at once, before a vacuum has shrunk the file, and the loop in
    // history_store_trim depends on that.
    Statement pages("SELECT (SELECT page_count FROM pragma_page_count()) -"
                    " (SELECT freelist_count FROM pragma_freelist_count()),"
                    " (SELECT page_size FROM pragma_page_size())");
    if (!pages.s || sqlite3_step(pages.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(pages.s, 0) * sqlite3_column_int64(pages.s, 1);
}

namespace
{

// The oldest tenth (at least one row) goes; false when nothing went.
bool drop_oldest_tenth()
{
    int64_t n = history_store_count();
    if (n <= 0) return false;
    Statement st("DELETE FROM texts WHERE id IN (SELECT id FROM texts ORDER BY id LIMIT ?)");
    // 57 rows lose 5; 7 rows would give 0 by the division and lose 1 instead.
    st.number(1, n / 10 > 0 ? n / 10 : 1);
    // The count of changed rows proves progress; without it the trimming loop could run on with
    // nothing left to delete.
    return st.run() && sqlite3_changes(db) > 0;
}

} // namespace

int64_t history_store_trim(int64_t now, int days, int64_t max_bytes)
{
    if (!db) return -1;
    int64_t before = history_store_count();
    Statement old("DELETE FROM texts WHERE time < ?");
    // Times are in seconds, so 30 days put the limit 2592000 before now. With days at 0 or below
    // the statement is never run and age removes nothing.
    old.number(1, now - (int64_t)days * 86400);
    if (days > 0 && !old.run()) return -1;
    // A max_bytes of 0 sets no size bound. A failed measurement gives -1, which is below the bound
    // and ends the loop.
    while (max_bytes > 0 && history_store_used_bytes() > max_bytes)
        if (!drop_oldest_tenth()) break;
    // Run once after both kinds of deletion, not after each round.
    sqlite3_exec(db, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
    // The difference covers the texts dropped for age and those dropped for size.
    return before - history_store_count();
}
