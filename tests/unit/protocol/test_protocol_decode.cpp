// The receiver's rules: which damaged records are dropped and which end the connection.
#include "engine/include/qel.h"
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string.h>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Appends b to a copy of the left operand, so constants such as joined_head stay unchanged and a
// record can be spelled as a chain of pieces.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeat(unsigned char byte, int count)
{
    // The parentheses matter: they ask for count copies of byte, while braces would be read as a
    // list of the two values.
    return Bytes((size_t)count, byte);
}

// UserJoined up to (not including) its nickname field, and what follows the nickname.
const Bytes joined_head = {0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x05};
// Longitude 1, latitude 2, four zero bytes, then red, green and blue. The two coordinates differ
// so that a swap would show.
const Bytes joined_tail = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                           0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C};
const Bytes oslo = {'O', 's', 'l', 'o'};

// One damaged or whole record and the outcome expected of it. The name becomes part of the test
// name, so it must be unique within its list and hold only letters, digits and underscores.
struct DecodeCase {
    std::string name;
    Bytes record;
    int verdict;
    int status; // the unpack status behind the verdict
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase.
void PrintTo(const DecodeCase &c, std::ostream *out)
{
    *out << c.name;
}

// The cases show one pattern. A record that ends inside a string or its length prefix gives
// QEL_E_SHORT and is ignored, while one that ends inside a fixed-size field gives QEL_E_FULL and
// is an error. A string over its limit is also QEL_E_FULL: 32 nickname bytes pass and 33 do not.
std::vector<DecodeCase> server_cases()
{
    const int ok = PROTOCOL_DECODE_OK, ignore = PROTOCOL_DECODE_IGNORE;
    const int error = PROTOCOL_DECODE_ERROR;
    // SixtyFourBitLength holds the length 2^32 + 4. A decoder that kept only the low four bytes
    // would read 4, find "Oslo" and accept the record, so this case proves that the high half is
    // looked at. Records under four bytes cannot hold an id and are ignored with status 0.
    return {
        {"Whole", joined_head + Bytes{0x04} + oslo + joined_tail, ok, 0},
        {"TrailingBytesIgnored", joined_head + Bytes{0x04} + oslo + joined_tail + Bytes{1, 2, 3},
         ok, 0},
        {"FiveBytePrefix", joined_head + Bytes{0xFD, 0, 0, 0, 4} + oslo + joined_tail, ok, 0},
        {"NineBytePrefix", joined_head + Bytes{0xFE, 0, 0, 0, 0, 0, 0, 0, 4} + oslo + joined_tail,
         ok, 0},
        {"NicknameOf32", joined_head + Bytes{32} + repeat('n', 32) + joined_tail, ok, 0},
        {"NicknameOf33", joined_head + Bytes{33} + repeat('n', 33) + joined_tail, error,
         QEL_E_FULL},
        {"EndsInsideNickname", joined_head + Bytes{0x04, 'O', 's'}, ignore, QEL_E_SHORT},
        {"EndsInsideFiveBytePrefix", joined_head + Bytes{0xFD, 0, 0}, ignore, QEL_E_SHORT},
        {"EndsBeforeNickname", joined_head, ignore, QEL_E_SHORT},
        {"EndsInsideLongitude", joined_head + Bytes{0x04} + oslo + Bytes{0, 0}, error, QEL_E_FULL},
        {"EndsInsideColour",
         joined_head + Bytes{0x04} + oslo + Bytes(joined_tail.begin(), joined_tail.end() - 1),
         error, QEL_E_FULL},
        {"EndsInsideUserId", Bytes{0x00, 0x00, 0x00, 0x0D, 0x00, 0x00}, error, QEL_E_FULL},
        {"ReservedPrefix", joined_head + Bytes{0xFF} + oslo + joined_tail, error,
         QEL_E_UNSUPPORTED},
        {"SixtyFourBitLength",
         joined_head + Bytes{0xFE, 0, 0, 0, 1, 0, 0, 0, 4} + oslo + joined_tail, error,
         QEL_E_UNSUPPORTED},
        {"ThreeBytes", {0x00, 0x00, 0x00}, ignore, 0},
        {"Empty", {}, ignore, 0},
        {"CommandId12", {0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00}, error, QEL_E_UNSUPPORTED},
        {"ClientMessageId",
         {0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         error,
         QEL_E_UNSUPPORTED},
        {"TextOf128", Bytes{0, 0, 0, 0x11, 0, 0, 0, 9, 128} + repeat('t', 128), ok, 0},
        {"TextOf129", Bytes{0, 0, 0, 0x11, 0, 0, 0, 9, 129} + repeat('t', 129), error, QEL_E_FULL},
        {"TextCutShort", Bytes{0, 0, 0, 0x11, 0, 0, 0, 9, 100} + repeat('t', 99), ignore,
         QEL_E_SHORT},
        {"UserLeftShort", {0x00, 0x00, 0x00, 0x0F, 0x00}, error, QEL_E_FULL},
        {"SystemTextWithoutColour", {0x00, 0x00, 0x00, 0x65, 0x01, 'x', 0xFF}, error, QEL_E_FULL},
    };
}

// Adds nothing but the parameter type. The instantiated cases run as Protocol/ServerDecode, apart
// from the plain TEST below that uses the name ServerDecode.
class ServerDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ServerDecode, Verdict)
{
    const DecodeCase &c = GetParam();
    ServerMessage m;
    // An empty record goes in as a null pointer with size 0, so the decoder has to check the size
    // before it reads.
    const unsigned char *data = c.record.empty() ? nullptr : c.record.data();
    EXPECT_EQ(protocol_decode_server_message(data, (int)c.record.size(), &m), c.verdict);
    // The test gives m no starting values, so the decoder must write status and id on every path,
    // even for a record too short to hold an id.
    EXPECT_EQ(m.status, c.status);
    // The id doubles as a validity mark: it is zero exactly when the verdict is not
    // PROTOCOL_DECODE_OK.
    EXPECT_EQ(m.id == 0, c.verdict != PROTOCOL_DECODE_OK);
}

INSTANTIATE_TEST_SUITE_P(Protocol, ServerDecode, ::testing::ValuesIn(server_cases()),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) {
                             return info.param.name;
                         });

TEST(ServerDecode, FillsTheMessageOfItsId)
{
    // The five-byte prefix moves every field after the nickname four bytes further than the short
    // form would, so the checks below also prove that the reader advances by the real prefix size.
    Bytes record = joined_head + Bytes{0xFD, 0, 0, 0, 4} + oslo + joined_tail;
    ServerMessage m;
    ASSERT_EQ(protocol_decode_server_message(record.data(), (int)record.size(), &m),
              PROTOCOL_DECODE_OK);
    // Asserted rather than expected, because the user_joined fields mean nothing under another id.
    ASSERT_EQ(m.id, PROTOCOL_ID_USER_JOINED);
    EXPECT_EQ(m.user_joined.user_id, 5u);
    EXPECT_STREQ(m.user_joined.nickname, "Oslo");
    EXPECT_EQ(m.user_joined.longitude, 1);
    EXPECT_EQ(m.user_joined.latitude, 2);
    EXPECT_EQ(m.user_joined.red, 0x0A);
    EXPECT_EQ(m.user_joined.blue, 0x0C);
}

// Holds the client's messages to the same pattern as server_cases: a cut string is ignored, a cut
// fixed field or an over-long string is an error.
std::vector<DecodeCase> client_cases()
{
    const int ok = PROTOCOL_DECODE_OK, ignore = PROTOCOL_DECODE_IGNORE;
    const int error = PROTOCOL_DECODE_ERROR;
    const Bytes login_tail = {0, 0, 0, 1, 0, 0, 0, 2, 9, 8, 7};
    // LoginCutInNickname promises 4 bytes and brings 1, so it is ignored. LoginCutInColour has its
    // whole nickname but ends after red, so it is an error.
    return {
        {"Login", Bytes{0, 0, 0, 10, 4} + oslo + login_tail, ok, 0},
        {"LoginNicknameOf33", Bytes{0, 0, 0, 10, 33} + repeat('n', 33) + login_tail, error,
         QEL_E_FULL},
        {"LoginCutInNickname", Bytes{0, 0, 0, 10, 4, 'O'}, ignore, QEL_E_SHORT},
        {"LoginCutInColour", Bytes{0, 0, 0, 10, 4} + oslo + Bytes{0, 0, 0, 1, 0, 0, 0, 2, 9}, error,
         QEL_E_FULL},
        {"SendTextOf129", Bytes{0, 0, 0, 16, 0, 0, 0, 1, 129} + repeat('t', 129), error,
         QEL_E_FULL},
        {"AnnouncePasswordOf33", Bytes{0, 0, 0, 100, 33} + repeat('p', 33) + Bytes{0, 1, 2, 3},
         error, QEL_E_FULL},
        {"AnnounceCutInText", Bytes{0, 0, 0, 100, 1, 'p', 5, 'a'}, ignore, QEL_E_SHORT},
        {"VersionCheckShort", {0, 0, 0, 1, 0, 0, 0x27, 0x11}, error, QEL_E_FULL},
        {"ServerMessageId",
         {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         error,
         QEL_E_UNSUPPORTED},
        {"ThreeBytes", {0, 0, 0}, ignore, 0},
    };
}

class ClientDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(ClientDecode, Verdict)
{
    const DecodeCase &c = GetParam();
    ClientMessage m;
    // This list has no empty record, so data() can be passed on without the null case of the
    // server test.
    EXPECT_EQ(protocol_decode_client_message(c.record.data(), (int)c.record.size(), &m), c.verdict);
    EXPECT_EQ(m.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Protocol, ClientDecode, ::testing::ValuesIn(client_cases()),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) {
                             return info.param.name;
                         });

TEST(ClientDecode, LoginFields)
{
    // The longitude bytes FF FF FF FE must come out as -2, which fails if the field is widened as
    // an unsigned number.
    Bytes record =
        Bytes{0, 0, 0, 10, 4} + oslo + Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 2, 9, 8, 7};
    ClientMessage m;
    ASSERT_EQ(protocol_decode_client_message(record.data(), (int)record.size(), &m),
              PROTOCOL_DECODE_OK);
    ASSERT_EQ(m.id, PROTOCOL_ID_LOGIN);
    EXPECT_STREQ(m.login.nickname, "Oslo");
    EXPECT_EQ(m.login.nickname_length, 4);
    EXPECT_EQ(m.login.longitude, -2);
    EXPECT_EQ(m.login.latitude, 2);
    EXPECT_EQ(m.login.red, 9);
    EXPECT_EQ(m.login.blue, 7);
}

} // namespace
