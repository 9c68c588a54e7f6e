// The daily message log: file names, the record with and without the sender's marker, texts
// that try to forge records, and a file that cannot be opened.
#include "tests/unit/client/client_world.h"

#include "client/message_log.h"

#include "scene/user_point.h"

#include <sys/stat.h>

namespace
{

// Checks the daily log at two levels. The first tests work on strings alone: they build a calendar
// time, hand it to the name or record formatter and compare the returned text. The MessageLog
// tests run in the ClientWorld fixture and append real records, whose file depends on the log
// folder and local time set last. They therefore switch folder or clock before an append that
// needs it, and return to the usual folder before reading the result back.
struct tm date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so date(2027, 1, 15) stores 127 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string file_name(const struct tm &t)
{
    char name[64];
    message_log_file_name(&t, name, sizeof name);
    return name;
}

std::string record(const struct tm &t, uint32_t sender, int has_position, float lo, float la,
                   const std::string &text)
{
    // One byte beyond the record limit leaves room for the terminating zero.
    char out[MESSAGE_LOG_RECORD_MAX + 1];
    int n = message_log_format_record(&t, sender, has_position, lo, la, text.data(),
                                      (int)text.size(), out, sizeof out);
    // Equal lengths show that no raw zero byte reached the record, even when the text holds one.
    EXPECT_EQ(n, (int)strlen(out));
    return std::string(out, (size_t)n);
}

TEST(MessageLogName, DateZeroPaddedWithoutSeparators)
{
    // Zero-padded: 15 January and 5 November no longer share one file.
    EXPECT_EQ(file_name(date(2027, 1, 15)), "msg_20270115.txt");
    // Unpadded, both 2027/1/15 and 2027/11/5 would give 2027115.
    EXPECT_EQ(file_name(date(2027, 11, 5)), "msg_20271105.txt");
    EXPECT_EQ(file_name(date(2024, 12, 31)), "msg_20241231.txt");
    EXPECT_EQ(file_name(date(1999, 3, 7)), "msg_19990307.txt");
}

TEST(MessageLogRecord, WithAndWithoutTheSendersMarker)
{
    struct tm t = date(2002, 1, 5, 7, 8, 9);
    // The sender id is above INT32_MAX, so printing it as signed would give a negative number;
    // 139.699997 is the float nearest 139.7 at six decimals.
    EXPECT_EQ(record(t, 4000000000u, 1, 139.7f, -35.25f, "hello"),
              "2002/1/5 7:8:9 from 4000000000 (lo:139.699997 la:-35.250000)\nhello\n\n");
    EXPECT_EQ(record(t, 7, 0, 0, 0, "hello"), "2002/1/5 7:8:9 from 7 \nhello\n\n");
    EXPECT_EQ(record(t, 7, 0, 0, 0, ""), "2002/1/5 7:8:9 from 7 \n\n\n");
}

struct EscapeCase {
    const char *name;
    std::string text, written;
};

TEST(MessageLogRecord, TextBytesThatWouldBreakTheFileAreEscaped)
{
    // A line feed is written as a backslash and n, so a backslash already in the text is doubled
    // to keep the two apart. The last text needs its explicit length of 5, or it would end at its
    // zero byte.
    const EscapeCase cases[] = {
        {"plain UTF-8 as received", "caf\xc3\xa9 \xe6\x97\xa5 tab\there",
         "caf\xc3\xa9 \xe6\x97\xa5 tab\there"},
        {"a forged record", "hi\n\n2002/1/1 0:0:0 from 1 \nfake",
         "hi\\n\\n2002/1/1 0:0:0 from 1 \\nfake"},
        {"carriage return", "a\r\nb", "a\\r\\nb"},
        {"backslash kept reversible", "C:\\n", "C:\\\\n"},
        {"zero byte and others", std::string("a\0b\x1b\x7f", 5), "a\\x00b\\x1B\\x7F"},
    };
    struct tm t = date(2002, 1, 5, 7, 8, 9);
    for (const EscapeCase &c : cases)
        EXPECT_EQ(record(t, 7, 0, 0, 0, c.text), "2002/1/5 7:8:9 from 7 \n" + c.written + "\n\n")
            << c.name;
}

TEST(MessageLogRecord, TheLargestRecordFits)
{
    // Each 0x01 byte grows to four characters, so 128 bytes become 512. The record's last six
    // characters are checked because a cut would lose them first.
    std::string worst(128, '\x01');
    struct tm t = date(2002, 12, 31, 23, 59, 59);
    std::string r = record(t, 4294967295u, 1, -179.999999f, -89.999999f, worst);
    EXPECT_EQ(r.substr(r.size() - 6), "\\x01\n\n");
    EXPECT_LE(r.size(), (size_t)MESSAGE_LOG_RECORD_MAX);
}

using MessageLog = cw::ClientWorld;

TEST_F(MessageLog, AppendsOneRecordPerMessageAndLooksTheSenderUp)
{
    // Only sender 7 gets a marker, so sender 8's record below has no coordinates.
    ASSERT_TRUE(user_point_create(7, "alice", 10.5f, -20.25f, 500.0f, nullptr, 1, 2, 3));
    EXPECT_EQ(message_log_append(7, "first", 5), 1);
    local_time_set(2002, 11, 5, 23, 0, 59);
    EXPECT_EQ(message_log_append(8, "second", 6), 1);
    EXPECT_EQ(read_log("msg_20020115.txt"),
              "2002/1/15 9:5:3 from 7 (lo:10.500000 la:-20.250000)\nfirst\n\n");
    EXPECT_EQ(read_log("msg_20021105.txt"), "2002/11/5 23:0:59 from 8 \nsecond\n\n");
}

// The log folder is made at start-up; one that could not be made then, or went since, is
// made at the next text.
TEST_F(MessageLog, AFolderThatIsMissingIsMadeAtTheNextText)
{
    std::string missing = log_folder() + "/made/again";
    message_log_set_folder(missing.c_str());
    EXPECT_EQ(message_log_append(8, "kept", 4), 1);
    message_log_set_folder(log_folder().c_str());
    EXPECT_EQ(read_log("made/again/msg_20020115.txt"), "2002/1/15 9:5:3 from 8 \nkept\n\n");
}

TEST_F(MessageLog, AFileThatCannotBeOpenedLosesOnlyThatRecord)
{
    message_log_set_folder(unwritable_folder().c_str());
    EXPECT_EQ(message_log_append(7, "lost", 4), 0);
    message_log_set_folder(log_folder().c_str());
    // A directory cannot be opened as a file for writing, so this append fails although the log
    // folder itself is usable.
    ASSERT_EQ(mkdir((log_folder() + "/msg_20020116.txt").c_str(), 0755), 0); // a folder in the way
    local_time_set(2002, 1, 16, 0, 0, 0);
    EXPECT_EQ(message_log_append(7, "lost too", 8), 0);
    rmdir((log_folder() + "/msg_20020116.txt").c_str());
    local_time_set(2002, 1, 15, 9, 5, 3);
    EXPECT_EQ(message_log_append(7, "kept", 4), 1);
    // The exact match also shows that neither lost text was held back and written later.
    EXPECT_EQ(read_log("msg_20020115.txt"), "2002/1/15 9:5:3 from 7 \nkept\n\n");
}

} // namespace
