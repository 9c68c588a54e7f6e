// Text utilities, the key-value file reader, memory hooks and the engine clock.
#include "engine/include/qel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Small engine helpers are tested one by one: bounded text copies and field lookups, the key-value
// file reader, the memory hooks and the engine clock. The file tests write a temporary file and
// collect what the reader passes to its callback. Hooks and clock source are process-wide, so
// their tests put them back at the end.
TEST(TextUtilities, StrlcpyCutsAndReports)
{
    char out[4];
    EXPECT_EQ(qel_strlcpy(out, sizeof out, "abcdef"), 1);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(qel_strlcpy(out, sizeof out, "abc"), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(qel_strlcpy(out, 0, "abc"), QEL_E_INVAL);
    EXPECT_EQ(qel_get_last_error(), QEL_E_INVAL);
    EXPECT_EQ(qel_strlcpy(out, sizeof out, ""), 0);
    EXPECT_EQ(qel_get_last_error(), 0);
}

TEST(TextUtilities, SnprintfAlwaysTerminates)
{
    char out[6];
    // The result is the full length of "42-abcdef", 9, although 5 characters fit; a result of at
    // least the size means the text was cut.
    EXPECT_EQ(qel_snprintf(out, sizeof out, "%d-%s", 42, "abcdef"), 9);
    EXPECT_STREQ(out, "42-ab");
    EXPECT_EQ(qel_snprintf(out, 0, "x"), QEL_E_INVAL);
}

// The result is the stopping position plus one, whatever ended the copy. For "" it is 1, which
// lies past the terminator, so a caller has to check before reading on from there.
TEST(TextUtilities, CopyUntilReturnsTheOffsetPastTheDelimiter)
{
    char out[8];
    EXPECT_EQ(qel_copy_until(out, "key=value", '=', sizeof out), 4);
    EXPECT_STREQ(out, "key");
    EXPECT_EQ(qel_copy_until(out, "nodelimiter", '=', sizeof out), 8);
    EXPECT_STREQ(out, "nodelim");
    EXPECT_EQ(qel_copy_until(out, "", '=', sizeof out), 1);
    EXPECT_STREQ(out, "");
}

TEST(TextUtilities, BytesToCstringTerminatesAtLengthOrSize)
{
    char out[5];
    memset(out, 'q', sizeof out);
    EXPECT_EQ(qel_bytes_to_cstring(out, sizeof out, "abc", 3), out);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(qel_bytes_to_cstring(out, sizeof out, "abcdefgh", 8), out);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(qel_bytes_to_cstring(out, sizeof out, "abcde", 5), out);
    EXPECT_STREQ(out, "abcd");
    // A negative length counts as 0 and gives an empty text, whereas size 0 leaves no room for a
    // terminator and returns null.
    EXPECT_EQ(qel_bytes_to_cstring(out, sizeof out, "x", -4), out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qel_bytes_to_cstring(out, 0, "x", 1), nullptr);
}

TEST(TextUtilities, FieldAfter)
{
    const char *text = "10,20,30";
    EXPECT_EQ(qel_field_after(text, ',', 0), text);
    // Field 2 starts behind "10,20,", six characters into the text.
    EXPECT_EQ(qel_field_after(text, ',', 2), text + 6);
    EXPECT_EQ(qel_field_after(text, ',', 3), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_NO_FIELD);
    const char *plain = "plain";
    // A text without the delimiter is returned whole for whatever field number is asked, here 4,
    // and that is no error.
    EXPECT_EQ(qel_field_after(plain, ',', 4), plain);
    EXPECT_EQ(qel_errno, 0);
}

// This lookup is stricter than qel_field_after: field 1 of "42" is missing. A field that does not
// start with a number gives 0 with success, and a number that is too large is held at INT32_MAX.
TEST(TextUtilities, GetIntField)
{
    struct Case {
        const char *text;
        int n;
        int result;
        int32_t value;
    } cases[] = {
        {"10,20,30", 2, 0, 30},
        {"10,20,30", 0, 0, 10},
        {"10,20,30", 3, QEL_E_NO_FIELD, -1},
        {"", 0, QEL_E_NO_FIELD, -1},
        {"42", 1, QEL_E_NO_FIELD, -1},
        {"42", 0, 0, 42},
        {"a,x9", 1, 0, 0},
        {"1,-17,3", 1, 0, -17},
        {"1,99999999999999999999", 1, 0, INT32_MAX},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that a failed lookup leaves the output alone.
        int32_t out = -1;
        EXPECT_EQ(qel_get_int_field(c.text, ',', c.n, &out), c.result) << c.text << " " << c.n;
        EXPECT_EQ(out, c.value) << c.text << " " << c.n;
    }
}

struct KeyValueFile : ::testing::Test {
    std::string path;
    struct Line {
        int number;
        std::string key;
        std::string value;
    };
    // The reader takes a plain function pointer, so collect has no fixture object to write to and
    // uses this static list, which SetUp empties.
    static std::vector<Line> &lines()
    {
        static std::vector<Line> seen;
        return seen;
    }
    static int collect(const char *, int number, const char *key, const char *value)
    {
        lines().push_back({number, key, value});
        return 0;
    }
    void SetUp() override
    {
        char name[] = "/tmp/qel-kv-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        lines().clear();
    }
    void TearDown() override
    {
        unlink(path.c_str());
    }
    void write(const std::string &content)
    {
        // Binary mode keeps \r\n and missing line ends exactly as the test wrote them.
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
};

TEST_F(KeyValueFile, SkipsCommentsAndShortLinesAndStripsLineEnds)
{
    write("# comment\na=1\r\n\nb\n");
    ASSERT_EQ(qel_read_key_value_file(path.c_str(), collect), 0);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0].number, 2);
    EXPECT_EQ(lines()[0].key, "a");
    EXPECT_EQ(lines()[0].value, "1");
    EXPECT_EQ(lines()[1].number, 4);
    EXPECT_EQ(lines()[1].key, "b");
    EXPECT_EQ(lines()[1].value, "");
}

TEST_F(KeyValueFile, ValueKeepsLaterEqualsAndLastLineNeedsNoEnd)
{
    write("url=http://x/?a=b\nlast=9");
    ASSERT_EQ(qel_read_key_value_file(path.c_str(), collect), 0);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0].value, "http://x/?a=b");
    EXPECT_EQ(lines()[1].key, "last");
    EXPECT_EQ(lines()[1].value, "9");
}

// The callback's negative result becomes both the return value and the last error.
TEST_F(KeyValueFile, NegativeCallbackResultStopsTheRead)
{
    write("a=1\nb=2\nc=3\n");
    auto stop_at_b = [](const char *, int, const char *key, const char *) {
        return key[0] == 'b' ? -99 : 0;
    };
    EXPECT_EQ(qel_read_key_value_file(path.c_str(), stop_at_b), -99);
    EXPECT_EQ(qel_get_last_error(), -99);
}

TEST_F(KeyValueFile, OverlongLinesAreReadInPiecesWithoutOverrun)
{
    std::string line = "k=" + std::string(40000, 'v') + "\n";
    write(line);
    ASSERT_EQ(qel_read_key_value_file(path.c_str(), collect), 0);
    ASSERT_EQ(lines().size(), 2u);
    // The first piece holds 32767 characters, two of them "k=". The other 7235 arrive as a second
    // entry numbered 2, so an overlong line shifts the numbers of the lines behind it.
    EXPECT_EQ(lines()[0].value.size(), 32767u - 2u);
    EXPECT_EQ(lines()[1].number, 2);
}

TEST(KeyValueFileOpen, MissingFileIsFopen)
{
    EXPECT_EQ(
        qel_read_key_value_file("/nonexistent/qel/file.txt",
                                [](const char *, int, const char *, const char *) { return 0; }),
        QEL_E_FOPEN);
}

int counted_mallocs;
int counted_frees;
void *count_malloc(size_t n)
{
    counted_mallocs++;
    return malloc(n);
}
void count_free(void *p)
{
    // Freeing null is allowed and releases nothing, so it is not counted; otherwise the balance
    // with the mallocs would be off.
    if (p != nullptr) counted_frees++;
    free(p);
}

TEST(MemoryHooks, EngineAllocatesThroughTheHooks)
{
    qel_memory_hooks_t saved = qel_memory_hooks;
    qel_memory_hooks.malloc_fn = count_malloc;
    qel_memory_hooks.free_fn = count_free;
    counted_mallocs = counted_frees = 0;
    int index = qel_init_array(32, 4, "hooked");
    ASSERT_GE(index, 0);
    EXPECT_EQ(counted_mallocs, 3); // storage, index table, blank-list
    qel_alloc_array_object(index);
    // Taking an element uses storage reserved by qel_init_array, so the count stays at 3.
    EXPECT_EQ(counted_mallocs, 3);
    qel_end_array(index);
    EXPECT_EQ(counted_frees, 3);
    // The hooks are restored after qel_end_array, so the blocks are freed through the same pair
    // that allocated them.
    qel_memory_hooks = saved;
}

int64_t fake_seconds;
void fake_clock(int64_t *seconds, int *milliseconds)
{
    *seconds = fake_seconds;
    *milliseconds = 250;
}

TEST(EngineClock, InjectedSourceSetsTimeAndMicroseconds)
{
    fake_seconds = 1000;
    qel_set_clock_source(fake_clock);
    EXPECT_EQ(qel_engine_time(), 1000);
    // 1000 seconds are 1e9 microseconds, and the source's 250 milliseconds add 250000.
    EXPECT_DOUBLE_EQ(qel_engine_clock_usec(), 1000.0 * 1e6 + 250000.0);
    fake_seconds = 1011;
    // Engine time is a stored value, so code that runs between two refreshes sees one constant
    // time.
    EXPECT_EQ(qel_engine_time(), 1000); // constant until refreshed
    qel_clock_refresh();
    EXPECT_EQ(qel_engine_time(), 1011);
    qel_set_clock_source(nullptr);
    // Without an injected source the real clock is back, and its time is far above the fake
    // values.
    EXPECT_GT(qel_engine_time(), 1600000000);
}

} // namespace
