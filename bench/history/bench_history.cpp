// History benchmark: the time the client takes to open its history at start (the store opened,
// its bound applied, this server's newest texts and every unread one read back into the
// conversations and the Incoming queue) for a history of 1,000,000 texts, beside the same for
// 1,000 texts in the same run. Texts of 20 to 100 bytes between the user and 1,000 peers over
// the last 80 days, 500 of them unread. A benchmark, never a test.
#include "client/conversations.h"
#include "client/history_store.h"
#include "client/incoming_queue.h"

#include "tests/support/temp_folder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr const char *HOST = "localhost";
constexpr int PORT = 40000;
constexpr int PEERS = 1000;
constexpr int UNREAD = 500;
constexpr int RUNS = 5;
constexpr double GOAL_MS = 1000.0;
const int64_t NOW = 1800000000;

int64_t bench_now()
{
    return NOW;
}

double now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The schema is the store's own; the rows go in one transaction, which the store never needs.
bool fill(const std::string &path, int texts)
{
    if (!history_store_open(path.c_str())) return false;
    history_store_close();
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO texts(time, outgoing, kind, nickname, peer_id, host, port,"
                       " body, read) VALUES(?, ?, 0, ?, ?, ?, ?, ?, ?)",
                       -1, &s, nullptr);
    std::string body(100, 'w');
    for (int i = 0; i < texts; i++) {
        char nickname[16];
        snprintf(nickname, sizeof nickname, "peer%04d", i % PEERS);
        int64_t time = NOW - 80LL * 86400 + (int64_t)i * (80LL * 86400) / texts;
        sqlite3_bind_int64(s, 1, time);
        sqlite3_bind_int(s, 2, i % 2);
        sqlite3_bind_text(s, 3, nickname, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 4, i % PEERS + 1);
        sqlite3_bind_text(s, 5, HOST, -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 6, PORT);
        sqlite3_bind_blob(s, 7, body.data(), 20 + i % 81, SQLITE_STATIC);
        sqlite3_bind_int(s, 8, i % 2 == 1 || i < texts - 2 * UNREAD ? 1 : 0);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Opened {
    double median_ms, worst_ms;
    int64_t bytes;
    int texts_read_back, unread;
};

Opened open_times(const std::string &path)
{
    std::vector<double> ms;
    Opened r = {};
    for (int i = 0; i < RUNS; i++) {
        incoming_free_all();
        double t0 = now_ms();
        conversations_start(path.c_str(), HOST, PORT);
        ms.push_back(now_ms() - t0);
        int texts = 0;
        for (int c = 0; c < conversations_count(); c++)
            texts += (int)conversation_at(c)->texts.size();
        r.texts_read_back = texts;
        r.unread = conversations_unread();
        conversations_stop();
    }
    std::sort(ms.begin(), ms.end());
    r.median_ms = ms[ms.size() / 2];
    r.worst_ms = ms.back();
    struct stat st;
    r.bytes = stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
    return r;
}

void print(const char *label, int texts, const Opened &o)
{
    printf("%-10s %9d texts, %7.1f MB: opened in %8.2f ms (median of %d), slowest %8.2f ms; %d "
           "texts read back, %d unread\n",
           label, texts, (double)o.bytes / 1e6, o.median_ms, RUNS, o.worst_ms, o.texts_read_back,
           o.unread);
}

} // namespace

int main(int argc, char **argv)
{
    int large = argc > 1 ? atoi(argv[1]) : 1000000;
    TempFolder folder("bench-history");
    if (folder.path().empty()) return perror("bench_history: mkdtemp"), 1;
    const ConversationClock clock = {bench_now};
    conversations_set_clock(&clock);
    incoming_queue_init();
    std::string small_path = folder.path() + "/small.sqlite";
    std::string large_path = folder.path() + "/" + HISTORY_FILE_NAME;
    double t0 = now_ms();
    if (!fill(small_path, 1000) || !fill(large_path, large)) {
        fprintf(stderr, "bench_history: the histories cannot be made\n");
        return 1;
    }
    printf("history benchmark: made in %.1f s\n", (now_ms() - t0) / 1e3);
    Opened small = open_times(small_path);
    print("baseline", 1000, small);
    Opened big = open_times(large_path);
    print("history", large, big);
    printf("ratio %d / 1000 texts (median): %.2f; goal: under %.0f ms %s\n", large,
           big.median_ms / small.median_ms, GOAL_MS, big.worst_ms < GOAL_MS ? "met" : "NOT met");
    incoming_free_all();
    return 0;
}
