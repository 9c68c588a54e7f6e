// Log lines: time stamp, and texts from the network made harmless.
#include "server/server_log.h"

#include <gtest/gtest.h>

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
    EXPECT_STREQ(log_safe_text(out, sizeof out, "\xc3\xa3", 2), "\\xc3\\xa3");
    EXPECT_STREQ(log_safe_text(out, sizeof out, std::string("a\0b", 3).c_str(), 3), "a\\x00b");
    char small[8];
    // Eight bytes hold seven characters and the NUL: four of text and three dots.
    EXPECT_STREQ(log_safe_text(small, sizeof small, "abcdefghij", 10), "abcd...");
    // Both escapes would need nine bytes. The second is dropped whole, not cut in the middle.
    EXPECT_STREQ(log_safe_text(small, sizeof small, "\x01\x02", 2), "\\x01...");
}

} // namespace
