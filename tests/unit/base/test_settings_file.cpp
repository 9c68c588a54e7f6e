// The settings file: round trips, first run, missing, mistyped and unreadable values.
#include "base/settings.h"
#include "base/settings_file.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class SettingsFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        dir = folder.path();
        path = dir + "/parvela/settings.toml";
        settings_reset_defaults();
    }
    TempFolder folder{"settings"};
    void write_file(const std::string &text)
    {
        mkdir((dir + "/parvela").c_str(), 0700);
        std::ofstream(path) << text;
    }
    std::string read_file(const std::string &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    std::string dir, path;
};

TEST_F(SettingsFile, FirstRunKeepsDefaultsAndWritesEveryValue)
{
    EXPECT_EQ(settings_read(path), SETTINGS_READ_MISSING);
    EXPECT_EQ(setting_number(Setting::last_width), 640);
    ASSERT_EQ(settings_write(path), 1);
    std::string text = read_file(path);
    EXPECT_NE(text.find("[Software.Brindlework.Parvela]"), std::string::npos);
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        std::string line = std::string("\n") + settings_table()[i].name + " = ";
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find("\nlast_x = -2147483648\n"), std::string::npos);
    EXPECT_NE(text.find("\nhost = \"localhost\"\n"), std::string::npos);
    // The file is private and no temporary file is left beside it.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(system(("test $(ls '" + dir + "/parvela' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(SettingsFile, RoundTripKeepsEveryValue)
{
    std::string long_text(1023, 'n');
    long_text[5] = '"';
    long_text[6] = '\\';
    long_text[7] = '\t';
    setting_set_text(Setting::nickname, long_text.c_str());
    setting_set_text(Setting::host, "h\xC3\xA9te \xE6\x9D\xB1\xE4\xBA\xAC\n");
    setting_set_number(Setting::last_x, -20);
    setting_set_number(Setting::color_r, 300);
    setting_set_number(Setting::longitude, 139691706);
    ASSERT_EQ(settings_write(path), 1);
    settings_reset_defaults();
    ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_EQ(std::string(setting_text(Setting::nickname)), long_text);
    EXPECT_STREQ(setting_text(Setting::host), "h\xC3\xA9te \xE6\x9D\xB1\xE4\xBA\xAC\n");
    EXPECT_EQ(setting_number(Setting::last_x), -20);
    EXPECT_EQ(setting_number(Setting::last_y), SETTING_DEFAULT_POSITION);
    EXPECT_EQ(setting_number(Setting::color_r), 300);
    EXPECT_EQ(setting_number(Setting::longitude), 139691706);
}

TEST_F(SettingsFile, MissingMistypedAndOutOfRangeValuesKeepTheirDefaults)
{
    write_file("[Software.Brindlework.Parvela]\n"
               "unknown_value = 5\n"
               "port = \"40001\"\n"        // wrong type
               "nickname = 7\n"            // wrong type
               "last_width = 4294967296\n" // does not fit 32 bits
               "last_height = 1.5\n"       // not an integer
               "last_x = 2147483648\n"     // 0x80000000 written unsigned
               "color_g = -7\n"
               "host = \"" +
               std::string(1024, 'h') +
               "\"\n" // longer than 1023
               "view_rotate = 0\n");
    ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_EQ(setting_number(Setting::port), 40000);
    EXPECT_STREQ(setting_text(Setting::nickname), "");
    EXPECT_EQ(setting_number(Setting::last_width), 640);
    EXPECT_EQ(setting_number(Setting::last_height), 480);
    EXPECT_EQ(setting_number(Setting::last_x), SETTING_DEFAULT_POSITION);
    EXPECT_EQ(setting_number(Setting::color_g), -7);
    EXPECT_STREQ(setting_text(Setting::host), "localhost");
    EXPECT_EQ(setting_number(Setting::view_rotate), 0);
    EXPECT_EQ(setting_number(Setting::autologin), 1); // missing
}

// A file from before TLS (no use_tls value) keeps the plain protocol its servers speak; a file
// that has the value keeps it, and a first run (no file) gets the automatic choice.
TEST_F(SettingsFile, FileWithoutUseTlsKeepsThePlainProtocol)
{
    const struct {
        const char *file; // null: no file
        int32_t use_tls;
    } cases[] = {
        {"[Software.Brindlework.Parvela]\nhost = \"globe.example\"\nport = 40000\n", 0},
        {"[Software.Brindlework.Parvela]\nhost = \"globe.example\"\nuse_tls = -1\n",
         SETTING_TLS_AUTOMATIC},
        {"[Software.Brindlework.Parvela]\nuse_tls = 1\n", 1},
        {nullptr, SETTING_TLS_AUTOMATIC},
    };
    for (const auto &c : cases) {
        settings_reset_defaults();
        unlink(path.c_str());
        if (c.file) write_file(c.file);
        settings_read(path);
        EXPECT_EQ(setting_number(Setting::use_tls), c.use_tls) << (c.file ? c.file : "no file");
        // What is written is read back the same: the choice survives the next start.
        ASSERT_EQ(settings_write(path), 1);
        settings_reset_defaults();
        ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
        EXPECT_EQ(setting_number(Setting::use_tls), c.use_tls) << (c.file ? c.file : "no file");
    }
}

TEST_F(SettingsFile, ValuesOutsideTheTableAreIgnored)
{
    write_file("port = 1\n[Other]\nport = 2\n[Software.Brindlework]\nport = 3\n");
    ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_EQ(setting_number(Setting::port), 40000);
}

TEST_F(SettingsFile, UnparsableFileGivesDefaultsAndIsKeptAsBad)
{
    const std::string broken = "[Software.Brindlework.Parvela]\nport = = 3\nnickname = \"bob\n";
    write_file(broken);
    setting_set_number(Setting::port, 1); // a value from before must not survive either
    settings_reset_defaults();
    EXPECT_EQ(settings_read(path), SETTINGS_READ_UNPARSABLE);
    EXPECT_EQ(setting_number(Setting::port), 40000);
    // Set aside at once, and the user is to be told so in these words.
    EXPECT_EQ(read_file(path + ".bad"), broken);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(settings_unreadable_notice(),
              "settings.toml could not be read; it was kept as settings.toml.bad");
    ASSERT_EQ(settings_write(path), 1);
    EXPECT_EQ(read_file(path + ".bad"), broken);
    settings_reset_defaults();
    EXPECT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_EQ(settings_unreadable_notice(), "");
    // A later good round does not touch the kept file again.
    write_file("[Software.Brindlework.Parvela]\nport = 5\n");
    EXPECT_EQ(settings_read(path), SETTINGS_READ_OK);
    ASSERT_EQ(settings_write(path), 1);
    EXPECT_EQ(read_file(path + ".bad"), broken);
}

// Debian's TOML parser does not survive every malformed file: text beyond ASCII where it looks
// for whitespace (`nickname = é`) sends it into undefined behaviour (the sanitizer run stops
// on it), and some headers and arrays make it assert (a crash in every build of ours). Such a
// file is refused before the parser sees it, and set aside as any unreadable file is, as are
// the shapes a settings file never has (arrays, multi-line strings). Text beyond ASCII inside
// strings and comments, and a byte order mark, read as usual.
TEST_F(SettingsFile, FilesTheParserCannotSurviveAreSetAsideBeforeItSeesThem)
{
    const std::string table = "[Software.Brindlework.Parvela]\n";
    struct Case {
        const char *name;
        std::string file;
        SettingsReadResult result;
        const char *nickname; // after the read
    } cases[] = {
        {"a nickname without quotes", table + "nickname = \xC3\xA9\n", SETTINGS_READ_UNPARSABLE,
         ""},
        {"a presentation form opening the file", "\xEF\xBB\x99" + table, SETTINGS_READ_UNPARSABLE,
         ""},
        {"hiragana after a number", table + "port = 5\xE3\x81\xB2\n", SETTINGS_READ_UNPARSABLE, ""},
        {"a number running into a quote", table + "port = 3um?/'.A\xD2\x86\n",
         SETTINGS_READ_UNPARSABLE, ""},
        {"a header of no key", "[$HOME]\n" + table, SETTINGS_READ_UNPARSABLE, ""},
        {"an array of tables of no key", "[[ $x ]]\n" + table, SETTINGS_READ_UNPARSABLE, ""},
        {"a brace in an array", table + "a = [}]\n", SETTINGS_READ_UNPARSABLE, ""},
        {"a multi-line string", table + "nickname = \"\"\"x\\\n  \xC3\xA9\"\"\"\n",
         SETTINGS_READ_UNPARSABLE, ""},
        {"in a string", table + "nickname = \"\xC3\xA9\xE3\x81\xB2\" # \xC3\xA9\n",
         SETTINGS_READ_OK, "\xC3\xA9\xE3\x81\xB2"},
        {"in a literal string and a quoted key", table + "\"nickname\" = '\xC3\xA9'\n",
         SETTINGS_READ_OK, "\xC3\xA9"},
        {"in a comment line, blanks and other tables",
         "# r\xC3\xA9glages\r\n\n[other]\nx = 1.5\n" + table +
             "  nickname\t= \"a\\\"b\"\nport = 40001\n",
         SETTINGS_READ_OK, "a\"b"},
        {"after a byte order mark", "\xEF\xBB\xBF" + table + "nickname = \"b\"\n", SETTINGS_READ_OK,
         "b"},
    };
    for (const Case &c : cases) {
        settings_reset_defaults();
        unlink((path + ".bad").c_str());
        write_file(c.file);
        EXPECT_EQ(settings_read(path), c.result) << c.name;
        EXPECT_STREQ(setting_text(Setting::nickname), c.nickname) << c.name;
        EXPECT_EQ(exists(path + ".bad"), c.result == SETTINGS_READ_UNPARSABLE) << c.name;
    }
}

// A dotfile manager's link: reads and writes go through it to its target, the link stays a
// link and the target is replaced whole (its folder holds nothing else afterwards).
TEST_F(SettingsFile, ASymlinkedFileIsWrittenThroughToItsTarget)
{
    const std::string store = dir + "/dotfiles";
    ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
    std::ofstream(store + "/parvela.toml") << "[Software.Brindlework.Parvela]\nport = 5\n";
    mkdir((dir + "/parvela").c_str(), 0700);
    // A relative link, as the managers make them.
    ASSERT_EQ(symlink("../dotfiles/parvela.toml", path.c_str()), 0);
    ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_EQ(setting_number(Setting::port), 5);
    setting_set_number(Setting::port, 6);
    ASSERT_EQ(settings_write(path), 1);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(store + "/parvela.toml").find("\nport = 6\n"), std::string::npos);
    EXPECT_EQ(system(("test $(ls -A '" + store + "' | wc -l) -eq 1").c_str()), 0);

    // A link to a file that does not exist yet: the first write creates the target.
    unlink(path.c_str());
    ASSERT_EQ(symlink((store + "/new.toml").c_str(), path.c_str()), 0);
    ASSERT_EQ(settings_write(path), 1);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(store + "/new.toml").find("\nport = 6\n"), std::string::npos);
}

// Temporary files of writes killed halfway go at the next start; a fresh one (another
// instance may be writing it now) and files of other names stay.
TEST_F(SettingsFile, StaleTemporariesAreRemoved)
{
    write_file("[Software.Brindlework.Parvela]\nport = 5\n");
    const char *stale[] = {"settings.toml.a1B2c3", "settings.toml.ZZZZZZ"};
    const char *kept[] = {"settings.toml.bad", "settings.toml.a1B2c", "other.toml.a1B2c3",
                          "settings.toml.fresh1"};
    for (const char *name : stale) {
        std::string f = dir + "/parvela/" + name;
        std::ofstream(f) << "half";
        struct timespec old_times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old_times, 0), 0);
    }
    for (const char *name : kept) {
        std::string f = dir + "/parvela/" + name;
        std::ofstream(f) << "keep";
        if (strcmp(name, "settings.toml.fresh1") == 0) continue;
        struct timespec old_times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old_times, 0), 0);
    }
    EXPECT_EQ(settings_remove_stale_temporaries(path), 2);
    for (const char *name : stale)
        EXPECT_FALSE(exists(dir + "/parvela/" + name)) << name;
    for (const char *name : kept)
        EXPECT_TRUE(exists(dir + "/parvela/" + name)) << name;
    EXPECT_TRUE(exists(path));
}

TEST_F(SettingsFile, TextThatIsNotUtf8StaysReadable)
{
    setting_set_text(Setting::nickname, "a\x82\xA0z\xFF");
    ASSERT_EQ(settings_write(path), 1);
    settings_reset_defaults();
    ASSERT_EQ(settings_read(path), SETTINGS_READ_OK);
    EXPECT_STREQ(setting_text(Setting::nickname), "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD");
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFile)
{
    write_file("[Software.Brindlework.Parvela]\nport = 5\n");
    ASSERT_EQ(chmod((dir + "/parvela").c_str(), 0500), 0);
    if (access((dir + "/parvela").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
    EXPECT_EQ(settings_write(path), 0);
    EXPECT_EQ(read_file(path), "[Software.Brindlework.Parvela]\nport = 5\n");
    chmod((dir + "/parvela").c_str(), 0700);
}

TEST_F(SettingsFile, WriteThatRunsOutOfSpaceLeavesTheOldFileAndNoTemporary)
{
    write_file("[Software.Brindlework.Parvela]\nport = 5\n");
    // A file size limit makes the write fail the way a full disk does, also for root.
    struct rlimit old_limit, small = {64, 0};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    small.rlim_max = old_limit.rlim_max;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = settings_write(path);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), "[Software.Brindlework.Parvela]\nport = 5\n");
    EXPECT_EQ(system(("test $(ls '" + dir + "/parvela' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(SettingsFile, WriteIntoAFolderThatCannotExistFails)
{
    write_file("");
    std::string under_a_file = path + "/settings.toml";
    EXPECT_EQ(settings_write(under_a_file), 0);
}

// Told at the start: a folder that stands or can be made says nothing; one that cannot be made
// names itself and why, before a whole run's changes are lost at its end.
TEST_F(SettingsFile, AFolderThatCannotTakeTheFileIsToldAtTheStart)
{
    EXPECT_EQ(settings_unwritable_notice(path), "");
    EXPECT_EQ(settings_unwritable_notice(dir + "/a/b/settings.toml"), "");
    EXPECT_FALSE(exists(dir + "/a")) << "the check made a folder";
    write_file("");
    EXPECT_EQ(settings_unwritable_notice(path + "/more/settings.toml"),
              "The settings cannot be saved in " + path +
                  "/more (Not a directory); changes last until Parvela ends.");
}

TEST(SettingsPath, FromXdgConfigHomeOrHome)
{
    const char *old_xdg = getenv("XDG_CONFIG_HOME");
    const char *old_home = getenv("HOME");
    std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(settings_default_path(), "/x/conf/parvela/settings.toml");
    setenv("XDG_CONFIG_HOME", "relative", 1); // ignored like an unset one
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(settings_default_path(), "/home/u/.config/parvela/settings.toml");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings_default_path(), "/home/u/.config/parvela/settings.toml");
    if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

} // namespace
