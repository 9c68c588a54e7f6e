// The ban file: its lines, address ranges of both families, nickname patterns, expiry, and
// the faults it names by line.
#include "server/ban_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <string.h>
#include <string>

namespace
{

// 2027-01-01T00:00:00Z
const int64_t new_year_2027 = 1798761600;

// Parses on construction and frees on destruction, so a test can leave early at a failed
// assertion. The name "bans" given here is what the fault messages start with.
struct Parsed {
    BanList list = {nullptr, 0};
    std::string error;
    int result = 0;
    explicit Parsed(const std::string &text)
    {
        char e[256] = {0};
        result = ban_list_parse(&list, text.data(), text.size(), "bans", e, (int)sizeof e);
        error = e;
    }
    ~Parsed()
    {
        ban_list_free(&list);
    }
};

// Gives the 16-byte form that ban_list_find takes for both families. IPv4 is tried first; memcpy
// keeps the four bytes in the network order in which inet_pton wrote them.
std::array<unsigned char, 16> address(const char *text)
{
    std::array<unsigned char, 16> out{};
    unsigned char v4[4];
    if (inet_pton(AF_INET, text, v4) == 1) {
        uint32_t a;
        memcpy(&a, v4, 4);
        ban_address_from_ipv4(a, out.data());
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text, out.data()), 1) << text;
    }
    return out;
}

// The defaults keep other rules out of the way: the nickname fits none of the patterns in these
// tests, and the time is 100 seconds before 2027, when a ban until 2027-01-01 still holds.
const Ban *find(const BanList &list, const char *peer, const char *nick = "somebody",
                int64_t now = new_year_2027 - 100)
{
    return ban_list_find(&list, address(peer).data(), nick, (int)strlen(nick), now);
}

TEST(BanList, AddressRangesOfBothFamilies)
{
    Parsed p("# the operator's bans\n"
             "\n"
             "address 203.0.113.0/24 spam from this range\n"
             "address 198.51.100.7\n"
             "  address 2001:db8::/32   a whole provider  \r\n"
             "address 10.0.0.0/8 until 2027-01-01 for the rest of the year\n");
    ASSERT_EQ(p.result, 0) << p.error;
    ASSERT_EQ(p.list.count, 4);
    struct Case {
        const char *peer;
        int line; // of the ban that holds, 0: none
    } cases[] = {
        {"203.0.113.0", 3},  {"203.0.113.255", 3},      {"203.0.114.1", 0},
        {"198.51.100.7", 4}, {"198.51.100.8", 0},       {"2001:db8:1::5", 5},
        {"2001:db9::1", 0},  {"::ffff:203.0.113.9", 3}, // IPv4-mapped IPv6
        {"10.200.0.1", 6},   {"11.0.0.1", 0},
    };
    for (const Case &c : cases) {
        const Ban *b = find(p.list, c.peer);
        EXPECT_EQ(b != nullptr ? b->line : 0, c.line) << c.peer;
    }
    // The reason is the rest of the line with the spaces around it cut off; a ban without one gets
    // "banned".
    EXPECT_STREQ(find(p.list, "203.0.113.1")->reason, "spam from this range");
    EXPECT_STREQ(find(p.list, "198.51.100.7")->reason, "banned");
    EXPECT_STREQ(find(p.list, "2001:db8::1")->reason, "a whole provider");
    // The expiry: from that second on the ban no longer holds.
    EXPECT_NE(find(p.list, "10.0.0.1", "x", new_year_2027 - 1), nullptr);
    // A date without a time means midnight UTC at its start, so the ban ends as 2027 begins, not
    // after January 1.
    EXPECT_EQ(find(p.list, "10.0.0.1", "x", new_year_2027), nullptr);
}

// "*" stands for any run of characters, an empty one included, "?" for exactly one UTF-8
// character, and a backslash takes the next character literally.
TEST(BanList, NicknamePatterns)
{
    struct Case {
        const char *pattern, *nick;
        bool match;
    } cases[] = {
        {"bob", "bob", true},
        {"bob", "BOB", true}, // A to Z in any case
        {"bob", "bobby", false},
        {"bob*", "bobby", true},
        {"*bot", "spambot", true},
        {"*bot", "bots", false},
        {"b?b", "bob", true},
        {"b?b", "bb", false},
        {"?", "\xd0\x90", true},                 // one character of two bytes
        {"\xd0\x90*", "\xd0\x90\xd0\xbd", true}, // Аня by its first letter
        {"\xd0\x90", "\xd0\xb0", false},         // no case folding beyond ASCII
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"*", "", true},
        {"", "", true},
    };
    // The match is on the whole nickname, so "bob" doesn't fit "bobby".
    for (const Case &c : cases)
        EXPECT_EQ(ban_pattern_match(c.pattern, c.nick, (int)strlen(c.nick)) == 1, c.match)
            << c.pattern << " / " << c.nick;

    // Quotes let a pattern hold spaces, and \" puts a quote inside it; without them the pattern
    // ends at the first space.
    Parsed p("nick spammer\n"
             "nick \"bad guy*\" until 2027-01-01T12:30:00Z flooding the globe\n"
             "nick \"say \\\"hi\\\"\"\n");
    ASSERT_EQ(p.result, 0) << p.error;
    ASSERT_EQ(p.list.count, 3);
    EXPECT_EQ(find(p.list, "192.0.2.1", "Spammer")->line, 1);
    const Ban *guy = find(p.list, "192.0.2.1", "bad guy 2");
    ASSERT_NE(guy, nullptr);
    EXPECT_STREQ(guy->reason, "flooding the globe");
    // 12:30 is 43200 + 1800 = 45000 seconds after midnight, which gives 1798806600.
    EXPECT_EQ(guy->expires, new_year_2027 + 12 * 3600 + 30 * 60);
    EXPECT_EQ(find(p.list, "192.0.2.1", "say \"hi\"")->line, 3);
    EXPECT_EQ(find(p.list, "192.0.2.1", "good guy"), nullptr);
}

TEST(BanList, FaultsNameTheirLine)
{
    // Kept in a variable because the table below holds only a pointer to its text.
    const std::string long_reason = "nick bob " + std::string(101, 'r') + "\n";
    // Prefixes may not exceed 32 bits for IPv4 or 128 for IPv6, and dates are checked against the
    // calendar, so February 31 is refused.
    struct Case {
        const char *text, *says;
    } cases[] = {
        {"address 203.0.113.0/33\n", "bans line 1: not an address"},
        {"address 2001:db8::/129\n", "line 1: not an address"},
        {"address nohost\n", "line 1: not an address"},
        {"address 1.2.3.4/\n", "line 1: not an address"},
        {"# ok\nban 1.2.3.4\n", "bans line 2: a ban is"},
        {"nick\n", "line 1: no nickname pattern"},
        {"nick \"open\n", "line 1: no nickname pattern"},
        {"nick bob until tomorrow\n", "line 1: \"until\" wants a date"},
        {"nick bob until 2027-02-31\n", "line 1: \"until\" wants a date"},
        {"nick bob until 2027-13-01\n", "line 1: \"until\" wants a date"},
        {"nick bob bell\x07\n", "line 1: control bytes"},
        {"nick b\xff\n", "line 1: control bytes or text that is not UTF-8"},
        {long_reason.c_str(), "line 1: a reason longer"},
    };
    for (const Case &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.result, -1) << c.text;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << c.text << " -> " << p.error;
        // One bad line refuses the whole text: in "# ok" followed by a fault, as in the others, no
        // bans are left behind.
        EXPECT_EQ(p.list.count, 0);
        EXPECT_EQ(p.list.bans, nullptr);
    }
    // A file that can't be opened has no line to name, so the message gives the path and the
    // system's reason.
    BanList list;
    char error[256];
    EXPECT_EQ(ban_list_load(&list, "/nonexistent/bans", error, (int)sizeof error), -1);
    EXPECT_NE(std::string(error).find("/nonexistent/bans: No such file"), std::string::npos)
        << error;
}

TEST(BanList, SameComparesTheBansNotTheirLines)
{
    Parsed a("address 203.0.113.0/24 spam\nnick bob\n");
    Parsed b("\n# moved down\naddress 203.0.113.0/24 spam\nnick bob\n");
    Parsed c("address 203.0.113.0/24 spam\nnick bob until 2030-01-01\n");
    EXPECT_TRUE(ban_list_same(&a.list, &b.list));
    EXPECT_FALSE(ban_list_same(&a.list, &c.list));
}

} // namespace
