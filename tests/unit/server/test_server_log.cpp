// Log lines: time stamp, and texts from the network made harmless.
#include "server/server_log.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// Catches log lines through a replaceable writer and checks their layout, the verbose switch and
// the escaping of foreign text. The writer is a plain function without a context argument, so the
// lines land in a global vector that the test clears first.
std::vector<std::string> lines;

void catch_line(const char *line)
{
    lines.push_back(line);
}

TEST(ServerLog, LinesCarryATimeStampAndVerboseOnesOnlyWhenAskedFor)
{
    lines.clear();
    server_log_set_writer(catch_line);
    server_log("login user %d", 7);
    server_log_verbose("hidden");
    server_log_set_verbose(1);
    server_log_verbose("shown");
    // The switch is global to the log and would otherwise stay on for later tests.
    server_log_set_verbose(0);
    server_log_set_writer(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-MM-DD HH:MM:SS parvela-server: login user 7"
    ASSERT_GE(lines[0].size(), 20u);
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][13], ':');
    // The stamp takes 19 characters: 10 for the date, a blank and 8 for the time.
    EXPECT_EQ(lines[0].substr(19), " parvela-server: login user 7");
    EXPECT_NE(lines[1].find("shown"), std::string::npos);
}

TEST(ServerLog, SafeText)
{
    char out[64];
    EXPECT_STREQ(log_safe_text(out, sizeof out, "plain", 5), "plain");
    EXPECT_STREQ(log_safe_text(out, sizeof out, "a\nb\x1b[2J", 7), "a\\x0ab\\x1b[2J");
    EXPECT_STREQ(log_safe_text(out, sizeof out, "q\"\\", 3), "q\\\"\\\\");
    EXPECT_STREQ(log_safe_text(out, sizeof out, std::string("a\0b", 3).c_str(), 3), "a\\x00b");
    char small[8];
    EXPECT_STREQ(log_safe_text(small, sizeof small, "abcdefghij", 10), "abcd...");
    EXPECT_STREQ(log_safe_text(small, sizeof small, "\x01\x02", 2), "\\x01...");
}

// Nicknames in any script stay readable; what could break a line or a terminal, or is not
// UTF-8 at all, is escaped byte by byte.
TEST(ServerLog, SafeTextKeepsWellFormedUtf8)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xd0\x90\xd0\xbd\xd1\x8f", "\xd0\x90\xd0\xbd\xd1\x8f"}, // Аня
        {"\xe6\x9d\xb1\xe4\xba\xac", "\xe6\x9d\xb1\xe4\xba\xac"}, // 東京
        {"\xf0\x9f\x8c\x8d!", "\xf0\x9f\x8c\x8d!"},               // a globe, 4 bytes
        {"\xc3\xa3", "\xc3\xa3"},
        {"a\xc2\x85"
         "b",
         "a\\xc2\\x85b"},                             // C1 control NEL
        {"\x7f", "\\x7f"},                            // DEL
        {"\xc3", "\\xc3"},                            // cut sequence
        {"\xc3(", "\\xc3("},                          // broken continuation
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(log_safe_text(out, sizeof out, c.in.data(), (int)c.in.size()), c.out) << c.out;
    }
    // A cut for lack of room never splits a sequence: "Аня!!" needs 8 bytes, 8 leave 7, and
    // "..." goes after "Ан", not after the first byte of "я".
    char small[8];
    EXPECT_STREQ(log_safe_text(small, sizeof small, "\xd0\x90\xd0\xbd\xd1\x8f!!", 8),
                 "\xd0\x90\xd0\xbd...");
    EXPECT_STREQ(log_safe_text(small, sizeof small, "\xd0\x90\xd0\xbd\xd1\x8f!", 7),
                 "\xd0\x90\xd0\xbd\xd1\x8f!");
    // The longest nickname, every byte escaped, fits LOG_SAFE_NICKNAME whole.
    std::string worst(32, '\x01');
    char nick[LOG_SAFE_NICKNAME];
    EXPECT_EQ(strlen(log_safe_text(nick, sizeof nick, worst.data(), 32)), 128u);
}

TEST(ServerLog, JournalLinesStartWithTheirPriority)
{
    EXPECT_EQ(server_log_priority("error: cannot listen", 0), LOG_PRIORITY_ERROR);
    EXPECT_EQ(server_log_priority("warning: the hard limit", 0), LOG_PRIORITY_WARNING);
    EXPECT_EQ(server_log_priority("login user 7", 0), LOG_PRIORITY_INFO);
    EXPECT_EQ(server_log_priority("dropped a record", 1), LOG_PRIORITY_DEBUG);
    EXPECT_EQ(server_log_priority("errors: not the word", 0), LOG_PRIORITY_INFO);

    lines.clear();
    server_log_set_writer(catch_line);
    server_log_set_journal(1);
    server_log("error: cannot listen on %s", "x");
    server_log("warning: a %s", "warning");
    server_log("login user %d", 7);
    server_log_set_verbose(1);
    server_log_verbose("dropped");
    server_log_set_verbose(0);
    server_log_set_journal(0);
    server_log("login user %d", 8);
    server_log_set_writer(nullptr);
    ASSERT_EQ(lines.size(), 5u);
    const char *priorities[] = {"<3>", "<4>", "<6>", "<7>"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lines[i].substr(0, 3), priorities[i]) << lines[i];
        // The rest is the line as it always was.
        EXPECT_EQ(lines[i].substr(3 + 19, 17), " parvela-server: ") << lines[i];
    }
    EXPECT_EQ(lines[2].substr(3 + 19), " parvela-server: login user 7");
    EXPECT_EQ(lines[4].substr(19), " parvela-server: login user 8");
}

// JOURNAL_STREAM counts only when it names the very stream standard error is.
TEST(ServerLog, JournalModeOnlyForTheStreamJournalStreamNames)
{
    struct stat st;
    ASSERT_EQ(fstat(STDERR_FILENO, &st), 0);
    char named[64];
    snprintf(named, sizeof named, "%llu:%llu", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    const char *saved = getenv("JOURNAL_STREAM");
    std::string keep = saved != nullptr ? saved : "";
    struct Case {
        const char *value;
        bool journal;
    } cases[] = {{named, true}, {"1:2", false}, {"garbage", false}, {nullptr, false}};
    for (const Case &c : cases) {
        if (c.value != nullptr)
            setenv("JOURNAL_STREAM", c.value, 1);
        else
            unsetenv("JOURNAL_STREAM");
        server_log_detect_journal();
        lines.clear();
        server_log_set_writer(catch_line);
        server_log("login user %d", 1);
        server_log_set_writer(nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("<6>", 0) == 0, c.journal) << (c.value ? c.value : "unset");
    }
    if (saved != nullptr)
        setenv("JOURNAL_STREAM", keep.c_str(), 1);
    else
        unsetenv("JOURNAL_STREAM");
    server_log_set_journal(0);
}

} // namespace
