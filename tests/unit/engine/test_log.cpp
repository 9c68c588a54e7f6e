// Log prints: levels, standard error, log files and their rotation, the hex dump.
#include "engine/include/qel.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/engine/log_capture.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

namespace
{

// These tests set the global log level, directory and rotation size and read the output back from
// a capture, from standard error or from files in a temporary directory. The settings outlive a
// test, so those that set a log directory clear it again at the end.
TEST(LogPrints, VerboseNeedsALevelAboveZero)
{
    log_capture::start(0);
    qel_log_verbose("Note:10220 malloc(%u) returns %p\n", 1u, (void *)nullptr);
    qel_log_error("Warning:4000 freeing null pointer in %s\n", "x");
    EXPECT_EQ(log_capture::text(), "Warning:4000 freeing null pointer in x\n");
    // The level is read at each print, so the change works without restarting the capture.
    qel_settings.log_level = 1;
    qel_log_verbose("Note:%d\n", 10221);
    EXPECT_TRUE(log_capture::has("Note:10221\n"));
    log_capture::stop();
}

TEST(LogPrints, ErrorPrintGoesToStandardErrorWithoutALogDirectory)
{
    // With no writer and no log directory, error prints end up on standard error.
    qel_set_log_writer(nullptr);
    qel_settings.log_level = 0;
    testing::internal::CaptureStderr();
    qel_log_error("Fatal:1000 cannot initialize winsock\n");
    qel_log_verbose("Note:10220 hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal:1000 cannot initialize winsock\n");
}

// Code may set qel_errno and then log the failure, so a print in between must leave the value for
// the caller.
TEST(LogPrints, LoggingDoesNotChangeTheStatus)
{
    qel_errno = QEL_E_FULL;
    log_capture::start();
    qel_log_error("x\n");
    qel_log_verbose("y\n");
    EXPECT_EQ(qel_errno, QEL_E_FULL);
    log_capture::stop();
    qel_errno = 0;
}

TEST(LogPrints, HexDumpBreaksAfterEvery16Bytes)
{
    log_capture::start(0);
    unsigned char bytes[17];
    for (int i = 0; i < 17; i++)
        bytes[i] = (unsigned char)(i * 16 + 1);
    qel_hexdump(bytes, 17);
    EXPECT_EQ(log_capture::text(), "01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 f1 \n01 ");
    log_capture::stop();
}

// A directory that cannot be opened gives an empty set, and names that begin with a dot are left
// out.
std::set<std::string> files_in(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
    return names;
}

TEST(LogFiles, RotateAfterTheSizeIsExceeded)
{
    ASSERT_EQ(qel_initialize(), 0); // takes the process id for the file names
    TempFolder folder("qel-log");
    ASSERT_FALSE(folder.path().empty());
    const char *dir = folder.path().c_str();
    qel_set_log_writer(nullptr);
    qel_settings.log_level = 0;
    qel_strlcpy(qel_settings.log_directory, sizeof qel_settings.log_directory, dir);
    qel_settings.log_rotation_size = 1000;

    std::string line(99, 'x');
    line += "\n";
    qel_log_error("%s", line.c_str());
    std::set<std::string> first = files_in(dir);
    ASSERT_EQ(first.size(), 1u);
    std::string name = *first.begin();
    std::string prefix = "stderr." + std::to_string(getpid()) + ".";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    int sequence = std::stoi(name.substr(prefix.size()));

    for (int i = 0; i < 10; i++)
        qel_log_error("%s", line.c_str()); // 1100 bytes, one file
    EXPECT_EQ(files_in(dir).size(), 1u);
    qel_log_error("%s", line.c_str()); // more than 1000 written: the next file
    std::set<std::string> now = files_in(dir);
    EXPECT_EQ(now.size(), 2u);
    EXPECT_TRUE(now.count(prefix + std::to_string(sequence + 1)));

    qel_settings.log_directory[0] = '\0';
    qel_settings.log_rotation_size = 0;
}

TEST(LogFiles, UnopenableDirectoryFallsBackToStandardError)
{
    // The directory cannot be opened, and the message must still reach a reader instead of being
    // lost.
    qel_set_log_writer(nullptr);
    qel_strlcpy(qel_settings.log_directory, sizeof qel_settings.log_directory,
                "/nonexistent/qel-logs");
    testing::internal::CaptureStderr();
    qel_log_error("Warning:4101 fallback\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning:4101 fallback\n");
    qel_settings.log_directory[0] = '\0';
}

} // namespace
