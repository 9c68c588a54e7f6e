// Which logins become users.
#include "server/login_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string.h>
#include <string>

namespace
{

// Runs login_check over a table of logins, each with the result it must give, and reports each row
// as a test of its own. login_of turns a row into the message that the check reads. A separate
// test builds its message by hand, because its stated length goes beyond the limit.
struct LoginCase {
    const char *name;
    std::string nickname;
    int32_t longitude;
    int32_t latitude;
    int result;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of its
// raw bytes.
void PrintTo(const LoginCase &c, std::ostream *out)
{
    *out << c.name;
}

LoginMessage login_of(const LoginCase &c)
{
    LoginMessage m = {};
    // There is no bounds check here, so a nickname in the table must fit the message's array.
    memcpy(m.nickname, c.nickname.data(), c.nickname.size());
    m.nickname_length = (int32_t)c.nickname.size();
    m.longitude = c.longitude;
    m.latitude = c.latitude;
    return m;
}

class LoginCheck : public ::testing::TestWithParam<LoginCase>
{
};

TEST_P(LoginCheck, Result)
{
    LoginMessage m = login_of(GetParam());
    EXPECT_EQ(login_check(&m), GetParam().result);
}

// Positions are in millionths of a degree and the limits belong to the map: 180000000 passes and
// 180000001 fails. INT32_MIN has no positive counterpart in int32_t, so a check by absolute value
// would trip over it. The name with a NUL is built with its length, as it would otherwise end
// after the first letter.
const LoginCase cases[] = {
    {"Plain", "alice", 139691700, 35689500, LOGIN_OK},
    {"OneByte", "a", 0, 0, LOGIN_OK},
    {"ThirtyTwoBytes", std::string(32, 'n'), 0, 0, LOGIN_OK},
    {"Utf8", "S\xc3\xa3o Paulo", -46633300, -23550500, LOGIN_OK},
    {"Empty", "", 0, 0, LOGIN_BAD_NICKNAME},
    {"NulByte", std::string("a\0b", 3), 0, 0, LOGIN_BAD_NICKNAME},
    {"Newline", "evil\nline", 0, 0, LOGIN_BAD_NICKNAME},
    {"Escape", "\x1b[31mred", 0, 0, LOGIN_BAD_NICKNAME},
    {"Delete", "a\x7f", 0, 0, LOGIN_BAD_NICKNAME},
    {"EdgesOfTheMap", "edge", -180000000, 90000000, LOGIN_OK},
    {"OtherEdges", "edge", 180000000, -90000000, LOGIN_OK},
    {"LongitudeTooEast", "x", 180000001, 0, LOGIN_BAD_POSITION},
    {"LongitudeTooWest", "x", -180000001, 0, LOGIN_BAD_POSITION},
    {"LatitudeTooNorth", "x", 0, 90000001, LOGIN_BAD_POSITION},
    {"LatitudeTooSouth", "x", 0, INT32_MIN, LOGIN_BAD_POSITION},
    {"UnsetMarker", "x", -9999, -9999, LOGIN_OK}, // a real spot near Null Island
};

INSTANTIATE_TEST_SUITE_P(Server, LoginCheck, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<LoginCase> &info) {
                             // GoogleTest builds the test name from this, so the names must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(LoginCheck, NicknameOverTheLimitIsRefusedEvenIfTheRecordHeldIt)
{
    LoginMessage m = {};
    // Length is the one thing wrong: 32 of the same letters at the same position pass in the
    // table.
    m.nickname_length = 33;
    memset(m.nickname, 'n', sizeof m.nickname);
    EXPECT_EQ(login_check(&m), LOGIN_BAD_NICKNAME);
}

} // namespace
