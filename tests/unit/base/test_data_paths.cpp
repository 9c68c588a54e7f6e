// Where the data is read and the message logs are written: a working folder with the data wins
// over the installed one, and the logs leave a folder that cannot be written or is installed.
#include "base/data_paths.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{

// Checks how the data folder and the log folder are picked, from plain path handling up to
// data_paths_apply, which takes its input from the running process. make_data marks a folder as
// holding data by creating it with a tiny earth_middle.bmp, and the choice tests pass the working,
// installed and user folders in that order. An empty log folder in the result stands for logs that
// stay in the working folder.
void make_data(const std::string &folder)
{
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/earth_middle.bmp") << "BM";
}

TEST(DataPaths, InstalledFolderFromProgramPath)
{
    // The expected folder drops the program's name and the folder it is in, then adds
    // share/parvela: /opt/pv/bin/parvela.scr gives /opt/pv/share/parvela. Without a folder to drop
    // there is no installed folder, and the result is empty.
    struct Case {
        const char *program, *expected;
    } cases[] = {
        {"/usr/bin/parvela", "/usr/share/parvela"},
        {"/opt/pv/bin/parvela.scr", "/opt/pv/share/parvela"},
        {"/parvela", ""},
        {"parvela", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(data_paths_installed_folder(c.program), c.expected) << c.program;
}

TEST(DataPaths, UserLogFolderFollowsXdgDataHome)
{
    EXPECT_EQ(data_paths_user_log_folder("/x/data", "/home/a"), "/x/data/parvela");
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    EXPECT_EQ(data_paths_user_log_folder("rel", "/home/a"), "/home/a/.local/share/parvela");
    // Null and empty both count as unset and fall back to the home folder, as the relative path
    // does.
    EXPECT_EQ(data_paths_user_log_folder(nullptr, "/home/a"), "/home/a/.local/share/parvela");
    EXPECT_EQ(data_paths_user_log_folder("", "/home/a"), "/home/a/.local/share/parvela");
}

TEST(DataPaths, WorkingFolderWithDataWinsAndKeepsTheLogs)
{
    TempFolder t("data");
    make_data(t.file("work"));
    make_data(t.file("installed"));
    DataPaths p = data_paths_choose(t.file("work"), t.file("installed"), t.file("user"));
    EXPECT_EQ(p.data_folder, t.file("work"));
    EXPECT_EQ(p.log_folder, "");
}

TEST(DataPaths, EmptyWorkingFolderUsesInstalledDataAndUserLogs)
{
    TempFolder t("data");
    mkdir(t.file("work").c_str(), 0755);
    make_data(t.file("installed"));
    DataPaths p = data_paths_choose(t.file("work"), t.file("installed"), t.file("user"));
    EXPECT_EQ(p.data_folder, t.file("installed"));
    EXPECT_EQ(p.log_folder, t.file("user"));
}

TEST(DataPaths, StartedInsideTheInstalledFolderLogsForTheUser)
{
    TempFolder t("data");
    make_data(t.file("installed"));
    // The same folder is passed as working and installed. Its data is used, but being the working
    // folder does not let it keep the logs.
    DataPaths p = data_paths_choose(t.file("installed"), t.file("installed"), t.file("user"));
    EXPECT_EQ(p.data_folder, t.file("installed"));
    EXPECT_EQ(p.log_folder, t.file("user"));
}

TEST(DataPaths, NoDataAnywhereStaysInTheWorkingFolder)
{
    TempFolder t("data");
    mkdir(t.file("work").c_str(), 0755);
    // No folder holds data here, and still the working folder is returned rather than an empty
    // path.
    DataPaths p = data_paths_choose(t.file("work"), "", t.file("user"));
    EXPECT_EQ(p.data_folder, t.file("work"));
    EXPECT_EQ(p.log_folder, "");
}

TEST(DataPaths, ReadOnlyWorkingFolderLogsForTheUser)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    TempFolder t("data");
    make_data(t.file("work"));
    chmod(t.file("work").c_str(), 0555);
    DataPaths p = data_paths_choose(t.file("work"), "", t.file("user"));
    // Removing the file inside needs write permission on its folder, so the mode is restored
    // before the test ends.
    chmod(t.file("work").c_str(), 0755);
    EXPECT_EQ(p.log_folder, t.file("user"));
}

TEST(DataPaths, ApplyEntersTheDataFolderAndMakesTheLogFolder)
{
    TempFolder t("data");
    t.enter();
    setenv("XDG_DATA_HOME", t.file("xdg").c_str(), 1);
    // The test program is no installed one: the working folder stays, logs stay in it.
    DataPaths p = data_paths_apply();
    EXPECT_EQ(p.log_folder, "");
    chmod(t.path().c_str(), 0555);
    // Mode bits do not stop root from writing, so the switch to the user's folder can be seen only
    // by other users.
    if (geteuid() != 0) {
        p = data_paths_apply();
        EXPECT_EQ(p.log_folder, t.file("xdg") + "/parvela");
        struct stat st;
        ASSERT_EQ(stat(p.log_folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    chmod(t.path().c_str(), 0755);
    // The environment belongs to the whole process, so the variable must not stay for tests that
    // run later.
    unsetenv("XDG_DATA_HOME");
}

} // namespace
