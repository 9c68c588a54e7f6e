// The announce password: hashing, checking, hash lines, and where it may come from.
#include "server/announce_password.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// This is 1000: the round-trip test expects "$1000$" in a line made with it, and a line with 999
// is refused as having too few iterations.
const int fast = PASSWORD_MIN_ITERATIONS; // tests need no slow hashes

// The length is passed apart from the text, so the near misses differ in one way each: a byte
// short, a byte long, one letter in another case. A null pointer with length 0 must give a plain 0
// too.
TEST(AnnouncePassword, OnlyTheRightPasswordMatches)
{
    PasswordHash h;
    ASSERT_EQ(password_hash_make(&h, "s3cret", 6, fast), 0);
    EXPECT_EQ(h.set, 1);
    EXPECT_EQ(password_check(&h, "s3cret", 6), 1);
    EXPECT_EQ(password_check(&h, "s3cre", 5), 0);
    EXPECT_EQ(password_check(&h, "s3cret!", 7), 0);
    EXPECT_EQ(password_check(&h, "S3cret", 6), 0);
    EXPECT_EQ(password_check(&h, "", 0), 0);
    EXPECT_EQ(password_check(&h, nullptr, 0), 0);
}

// A zeroed hash has set == 0 and must match nothing, not even the empty password.
TEST(AnnouncePassword, NoPasswordMatchesNothing)
{
    PasswordHash none = {};
    EXPECT_EQ(password_check(&none, "", 0), 0);
    EXPECT_EQ(password_check(&none, "anything", 8), 0);
}

// Each call draws its own salt, so equal passwords can't be recognised by equal hashes.
TEST(AnnouncePassword, SaltsDiffer)
{
    PasswordHash a, b;
    ASSERT_EQ(password_hash_make(&a, "same", 4, fast), 0);
    ASSERT_EQ(password_hash_make(&b, "same", 4, fast), 0);
    EXPECT_NE(memcmp(a.salt, b.salt, sizeof a.salt), 0);
    EXPECT_NE(memcmp(a.hash, b.hash, sizeof a.hash), 0);
}

// A password is 1 to 32 bytes long; 32 still passes, while 33 and 0 are refused.
TEST(AnnouncePassword, RefusesLengthsAClientCannotSend)
{
    PasswordHash h;
    std::string longest(32, 'p');
    EXPECT_EQ(password_hash_make(&h, longest.c_str(), 32, fast), 0);
    EXPECT_EQ(password_hash_make(&h, (longest + "p").c_str(), 33, fast), -1);
    // The first call left set at 1, so a refused call must clear it rather than leave the older
    // password in force.
    EXPECT_EQ(h.set, 0);
    EXPECT_EQ(password_hash_make(&h, "", 0, fast), -1);
}

TEST(AnnouncePassword, HashLineRoundTrip)
{
    PasswordHash h, back;
    ASSERT_EQ(password_hash_make(&h, "pw", 2, fast), 0);
    char line[PASSWORD_HASH_TEXT_MAX];
    int n = password_hash_format(&h, line, (int)sizeof line);
    ASSERT_GT(n, 0);
    EXPECT_EQ(strncmp(line, "pbkdf2-sha256$1000$", 19), 0);
    // 19 characters of prefix, 32 for the salt, one "$" and 64 for the hash make 116; the count
    // leaves out the terminating zero.
    EXPECT_EQ(n, 19 + 32 + 1 + 64);
    // A line end is accepted after the hash, so a line read from a file with CRLF endings parses
    // unchanged.
    ASSERT_EQ(password_hash_parse(&back, (std::string(line) + "\r\n").c_str()), 0);
    EXPECT_EQ(password_check(&back, "pw", 2), 1);
    EXPECT_EQ(password_check(&back, "pX", 2), 0);
}

TEST(AnnouncePassword, RejectsBadHashLines)
{
    // Both parts have the right length and valid hex digits, so a long line below fails only for
    // the one part it changes; the last one ends in "g", which is no hex digit.
    const std::string salt(32, 'a'), hash(64, 'b');
    const std::string bad[] = {
        "",
        "pw",
        "pbkdf2-sha1$1000$" + salt + "$" + hash,
        "pbkdf2-sha256$999$" + salt + "$" + hash,      // too few iterations
        "pbkdf2-sha256$99999999$" + salt + "$" + hash, // too many
        "pbkdf2-sha256$x$" + salt + "$" + hash,
        "pbkdf2-sha256$1000$" + salt.substr(2) + "$" + hash, // short salt
        "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(2), // short hash
        "pbkdf2-sha256$1000$" + salt + "$" + hash + "00",    // long hash
        "pbkdf2-sha256$1000$" + salt + "$" + std::string(63, 'b') + "g",
    };
    for (const std::string &line : bad) {
        PasswordHash h;
        EXPECT_EQ(password_hash_parse(&h, line.c_str()), -1) << line;
        EXPECT_EQ(h.set, 0);
    }
}

// Each test gets its own file name by process id, and the password variable is cleared on both
// sides, since the environment is shared by the whole process.
class PasswordLoad : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        unsetenv(PASSWORD_ENVIRONMENT);
        snprintf(path, sizeof path, "/tmp/parvela-password-test-%d", (int)getpid());
    }
    void TearDown() override
    {
        unlink(path);
        unsetenv(PASSWORD_ENVIRONMENT);
    }
    // Replaces the file's content, so one test can go through several. A failed assertion here
    // leaves only this helper, not the test that called it.
    void write_file(const std::string &content)
    {
        FILE *f = fopen(path, "w");
        ASSERT_NE(f, nullptr);
        fputs(content.c_str(), f);
        fclose(f);
        chmod(path, 0600);
    }
    char path[128];
    // Starts empty so that it can be printed even when the load wrote no message.
    char error[512] = {0};
};

// password_load returns 1 for a password found, 0 for none configured and -1 for a fault; an empty
// path means no file.
TEST_F(PasswordLoad, NothingConfiguredMeansNoPassword)
{
    PasswordHash h;
    EXPECT_EQ(password_load(&h, "", error, (int)sizeof error), 0);
    EXPECT_EQ(h.set, 0);
}

// The line end isn't part of the password, but the space inside it is.
TEST_F(PasswordLoad, PlainPasswordFromAFile)
{
    write_file("open sesame\n");
    PasswordHash h;
    ASSERT_EQ(password_load(&h, path, error, (int)sizeof error), 1) << error;
    EXPECT_EQ(password_check(&h, "open sesame", 11), 1);
    EXPECT_EQ(password_check(&h, "open sesame\n", 12), 0);
}

// A file that holds a hash line is taken as the hash itself, not as a plain password to be hashed
// again.
TEST_F(PasswordLoad, HashLineFromAFile)
{
    PasswordHash made;
    ASSERT_EQ(password_hash_make(&made, "hashed", 6, fast), 0);
    char line[PASSWORD_HASH_TEXT_MAX];
    password_hash_format(&made, line, (int)sizeof line);
    write_file(std::string(line) + "\r\n");
    PasswordHash h;
    ASSERT_EQ(password_load(&h, path, error, (int)sizeof error), 1) << error;
    EXPECT_EQ(password_check(&h, "hashed", 6), 1);
    // The hash line itself is not a password that works.
    EXPECT_EQ(password_check(&h, line, (int)strlen(line)), 0);
}

TEST_F(PasswordLoad, FileErrors)
{
    PasswordHash h;
    EXPECT_EQ(password_load(&h, "/nonexistent/parvela/pw", error, (int)sizeof error), -1);
    EXPECT_NE(strstr(error, "cannot read"), nullptr);
    EXPECT_NE(strstr(error, "(No such file or directory)"), nullptr) << "the system's reason";
    // A file that is named but holds no password is a fault, unlike no file at all, which gives 0.
    write_file("");
    EXPECT_EQ(password_load(&h, path, error, (int)sizeof error), -1);
    write_file("\n");
    EXPECT_EQ(password_load(&h, path, error, (int)sizeof error), -1);
    write_file(std::string(33, 'p') + "\n");
    EXPECT_EQ(password_load(&h, path, error, (int)sizeof error), -1);
    EXPECT_NE(strstr(error, "1 to 32 bytes"), nullptr);
    // At 20 bytes this would pass as a plain password; the prefix makes it a hash line, and a
    // damaged one is refused instead of being used as text.
    write_file("pbkdf2-sha256$broken\n");
    EXPECT_EQ(password_load(&h, path, error, (int)sizeof error), -1);
    EXPECT_EQ(h.set, 0);
}

// After the load the variable is gone from the process, so neither later code nor a child process
// finds the password there.
TEST_F(PasswordLoad, EnvironmentVariableIsReadThenRemoved)
{
    setenv(PASSWORD_ENVIRONMENT, "from-env", 1);
    PasswordHash h;
    ASSERT_EQ(password_load(&h, "", error, (int)sizeof error), 1) << error;
    EXPECT_EQ(password_check(&h, "from-env", 8), 1);
    EXPECT_EQ(getenv(PASSWORD_ENVIRONMENT), nullptr);
}

// With both set only the file's password works; the two are not alternatives.
TEST_F(PasswordLoad, AFileWinsOverTheEnvironment)
{
    setenv(PASSWORD_ENVIRONMENT, "from-env", 1);
    write_file("from-file\n");
    PasswordHash h;
    ASSERT_EQ(password_load(&h, path, error, (int)sizeof error), 1) << error;
    EXPECT_EQ(password_check(&h, "from-file", 9), 1);
    EXPECT_EQ(password_check(&h, "from-env", 8), 0);
}

} // namespace
