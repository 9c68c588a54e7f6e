// The history store against what a desktop throws at it: a process killed in the middle of
// writing, a file that is not a database, a disk that fills up, and the bound on its size and
// age. Each case uses a small fixture in a folder of its own.
#include "client/history_store.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

HistoryText text_of(int64_t time, const std::string &body, const std::string &nickname = "bob")
{
    HistoryText t = {};
    t.time = time;
    t.kind = HISTORY_KIND_PERSON;
    t.peer_id = 7;
    t.port = 40000;
    t.nickname = nickname;
    t.host = "localhost";
    t.text = body;
    return t;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string integrity(const std::string &path)
{
    sqlite3 *db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
        if (s && sqlite3_step(s) == SQLITE_ROW) answer = (const char *)sqlite3_column_text(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return answer;
}

class HistoryStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        path = temp.path() + "/" + HISTORY_FILE_NAME;
    }
    void TearDown() override
    {
        history_store_close();
    }
    TempFolder temp{"history"};
    std::string path;
};

TEST_F(HistoryStore, KeepsTextsBothWaysWithTheirPeerAndReadState)
{
    ASSERT_TRUE(history_store_open(path.c_str()));
    static const char hostile[] = "caf\xC3\xA9 ' ; DROP TABLE texts; --\0x";
    HistoryText in = text_of(1000, std::string(hostile, sizeof hostile - 1));
    HistoryText out = text_of(1001, "back");
    out.outgoing = 1;
    out.read = 1;
    HistoryText other_server = text_of(1002, "elsewhere");
    other_server.port = 40001;
    ASSERT_GT(history_store_add(&in), 0);
    ASSERT_GT(history_store_add(&out), 0);
    ASSERT_GT(history_store_add(&other_server), 0);
    history_store_close();

    ASSERT_TRUE(history_store_open(path.c_str()));
    std::vector<HistoryText> got;
    ASSERT_TRUE(history_store_load("localhost", 40000, 100, &got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, in.text); // bound as a blob: quotes and zero bytes stay
    EXPECT_EQ(got[0].read, 0);
    EXPECT_EQ(got[0].nickname, "bob");
    EXPECT_EQ(got[0].peer_id, 7u);
    EXPECT_EQ(got[1].outgoing, 1);

    EXPECT_TRUE(history_store_mark_peer_read(HISTORY_KIND_PERSON, "bob", "localhost", 40000));
    ASSERT_TRUE(history_store_load("localhost", 40000, 100, &got));
    EXPECT_EQ(got[0].read, 1);
    EXPECT_TRUE(history_store_take_notice().empty());
}

TEST_F(HistoryStore, LoadsTheRecentTextsAndEveryUnreadOne)
{
    ASSERT_TRUE(history_store_open(path.c_str()));
    HistoryText old_unread = text_of(1, "old but unread");
    history_store_add(&old_unread);
    for (int i = 0; i < 50; i++) {
        HistoryText t = text_of(10 + i, "read " + std::to_string(i));
        t.read = 1;
        history_store_add(&t);
    }
    std::vector<HistoryText> got;
    ASSERT_TRUE(history_store_load("localhost", 40000, 5, &got));
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].text, "old but unread");
    EXPECT_EQ(got[5].text, "read 49");
}

// A file that is not a database, or a store whose header was overwritten, is set aside and a new
// one made.
TEST_F(HistoryStore, DamagedFileIsSetAsideAndANewOneMade)
{
    struct Case {
        const char *name;
        bool garbage; // else: a real store whose header was overwritten
    };
    for (const Case c : {Case{"garbage", true}, Case{"header overwritten", false}}) {
        SCOPED_TRACE(c.name);
        remove(path.c_str());
        remove((path + HISTORY_BAD_SUFFIX).c_str());
        if (c.garbage) {
            std::ofstream(path) << std::string(9000, 'x');
        } else {
            ASSERT_TRUE(history_store_open(path.c_str()));
            for (int i = 0; i < 300; i++) {
                HistoryText t = text_of(i, std::string(200, 'a'));
                history_store_add(&t);
            }
            history_store_close();
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0);
            f << std::string(100, '\x5A'); // the header: no longer a database
        }
        EXPECT_TRUE(history_store_open(path.c_str()));
        std::string notice = history_store_take_notice();
        EXPECT_NE(notice.find("set aside"), std::string::npos) << notice;
        EXPECT_TRUE(file_exists(path + HISTORY_BAD_SUFFIX));
        HistoryText t = text_of(5, "fresh");
        EXPECT_GT(history_store_add(&t), 0);
        EXPECT_EQ(history_store_count(), 1);
        history_store_close();
    }
}

// A killed process loses at most what it had not committed; the file stays whole. The child
// tells of each commit through a pipe, so the parent knows what must be there.
TEST_F(HistoryStore, SurvivesKillDuringWrites)
{
    for (int round = 0; round < 4; round++) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_ends[0]);
            if (!history_store_open(path.c_str())) _exit(2);
            for (int i = 0;; i++) {
                HistoryText t = text_of(i, std::string(100 + i % 900, 'k'));
                if (history_store_add(&t) == 0) _exit(3);
                if (write(pipe_ends[1], "+", 1) != 1) _exit(4);
            }
        }
        close(pipe_ends[1]);
        char buffer[64];
        int64_t seen = 0;
        while (seen < 200 + round * 50) {
            ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0) << "the writer stopped";
            seen += n;
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipe_ends[0]);

        ASSERT_TRUE(history_store_open(path.c_str()));
        EXPECT_TRUE(history_store_take_notice().empty());
        EXPECT_GE(history_store_count(), seen);
        history_store_close();
        EXPECT_EQ(integrity(path), "ok");
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "DELETE FROM texts", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// A full disk (here a file size limit): the write fails, the user hears once, and writing
// works again once there is room.
TEST_F(HistoryStore, FullDiskIsToldOnce)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        if (!history_store_open(path.c_str())) _exit(2);
        struct rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int failures = 0, notices = 0;
        for (int i = 0; i < 2000 && failures < 20; i++) {
            HistoryText t = text_of(i, std::string(1000, 'f'));
            if (history_store_add(&t) == 0) failures++;
            if (!history_store_take_notice().empty()) notices++;
        }
        if (failures == 0) _exit(5);
        if (notices != 1) _exit(6);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 no store, 5 never full, 6 not told exactly once";
    ASSERT_TRUE(history_store_open(path.c_str()));
    EXPECT_GT(history_store_count(), 0);
    HistoryText t = text_of(1, "room again");
    EXPECT_GT(history_store_add(&t), 0);
    history_store_close();
    EXPECT_EQ(integrity(path), "ok");
}

TEST_F(HistoryStore, BoundLetsTheOldestGoFirst)
{
    ASSERT_TRUE(history_store_open(path.c_str()));
    const int64_t day = 86400, now = 1000 * day;
    for (int i = 0; i < 100; i++) {
        HistoryText t = text_of(now - (100 - i) * day, "day " + std::to_string(i));
        history_store_add(&t);
    }
    // By age: 90 days kept (those of the last 90 days and today's edge).
    EXPECT_EQ(history_store_trim(now, 90, 0), 10);
    EXPECT_EQ(history_store_count(), 90);
    // By size: the oldest go until the pages in use fit.
    for (int i = 0; i < 2000; i++) {
        HistoryText t = text_of(now, std::string(500, 's') + std::to_string(i));
        history_store_add(&t);
    }
    int64_t before = history_store_used_bytes();
    ASSERT_GT(before, 600 * 1024);
    EXPECT_GT(history_store_trim(now, 90, 300 * 1024), 0);
    EXPECT_LE(history_store_used_bytes(), 300 * 1024);
    std::vector<HistoryText> got;
    ASSERT_TRUE(history_store_load("localhost", 40000, 1, &got));
    EXPECT_EQ(got.back().text, std::string(500, 's') + "1999"); // the newest stays
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    history_store_close();
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 400 * 1024); // the pages went back to the disk
    ASSERT_TRUE(history_store_open(path.c_str()));
    EXPECT_TRUE(history_store_clear());
    EXPECT_EQ(history_store_count(), 0);
}

// A missing folder is made; one that cannot be (a file in the way, a read-only home) is named
// with its reason, which says more than SQLite's "unable to open database file".
TEST_F(HistoryStore, UnopenableFolderSaysWhy)
{
    EXPECT_TRUE(history_store_open((temp.path() + "/made/folder/h.sqlite").c_str()));
    history_store_close();
    std::string blocker = temp.path() + "/blocked";
    fclose(fopen(blocker.c_str(), "w"));
    std::string path = blocker + "/folder/h.sqlite";
    EXPECT_FALSE(history_store_open(path.c_str()));
    EXPECT_EQ(history_store_take_notice(),
              "The history file " + path + " cannot be opened (its folder " + blocker +
                  "/folder cannot be made: Not a directory); nothing said is kept beyond the "
                  "day's log.");
    HistoryText t = text_of(1, "nowhere");
    EXPECT_EQ(history_store_add(&t), 0);
}

} // namespace
