// Every message packed and unpacked against byte strings written out from the wire layout.
#include "engine/include/qel.h"
#include "protocol/messages.h"
#include "protocol/send.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string.h>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Hides the message type behind two functions, so that one list and one set of tests can cover
// messages of different structs.
struct MessageCase {
    std::string name;
    Bytes wire;
    // Already bound to the case's own record; the arguments are only the output area and its size.
    // Returns the packed length or a negative status.
    std::function<int(unsigned char *, int)> pack;
    // Unpacks the wire bytes and packs the result again into *repacked.
    std::function<int(const Bytes &, Bytes *repacked)> unpack_and_repack;
};

// Test names show the message's name, not the bytes of the case.
void PrintTo(const MessageCase &c, std::ostream *out)
{
    *out << c.name;
}

// Message is deduced from the record and from both function pointers, so a record paired with
// another message's pack or unpack function does not compile.
template <typename Message>
MessageCase message_case(const char *name, Bytes wire, Message record,
                         int (*pack)(unsigned char *, int, const Message *),
                         int (*unpack)(const unsigned char *, int, Message *))
{
    MessageCase c;
    c.name = name;
    c.wire = wire;
    // The record is captured by value, because the parameter is gone by the time the test runs.
    c.pack = [record, pack](unsigned char *area, int size) { return pack(area, size, &record); };
    c.unpack_and_repack = [pack, unpack](const Bytes &in, Bytes *repacked) {
        Message m;
        // Fills the struct with a recognisable byte first. A field that unpack forgets to set then
        // comes back as 0x5A bytes in the repacked record instead of passing by luck as zero.
        memset(&m, 0x5A, sizeof m);
        int status = unpack(in.data(), (int)in.size(), &m);
        if (status != 0) return status;
        unsigned char area[256];
        int length = pack(area, (int)sizeof area, &m);
        // A negative length is an error status and must be returned before it is used as an end
        // pointer in assign.
        if (length < 0) return length;
        repacked->assign(area, area + length);
        return 0;
    };
    return c;
}

// Strings in these records carry their length in a separate field, which must be set along with
// the text. The values here have to match the Login bytes in all_messages.
LoginMessage login_record()
{
    LoginMessage m = {};
    strcpy(m.nickname, "ann");
    m.nickname_length = 3;
    // A negative and a positive coordinate of the same size: -1000000 is FF F0 BD C0 on the wire
    // and 1000000 is 00 0F 42 40.
    m.longitude = -1000000;
    m.latitude = 1000000;
    m.red = 10;
    m.green = 20;
    m.blue = 30;
    return m;
}

SendTextMessage send_text_record()
{
    SendTextMessage m = {};
    // The top and the bottom bit are set, so a sign mistake or a reversed byte order changes the
    // wire bytes.
    m.addressee = 0x80000001u;
    strcpy(m.text, "hi");
    m.text_length = 2;
    return m;
}

// The password and the text have different lengths, 2 and 4, so mixing up the two length fields
// would show in the packed bytes.
AnnounceMessage announce_record()
{
    AnnounceMessage m = {};
    strcpy(m.password, "pw");
    m.password_length = 2;
    strcpy(m.text, "news");
    m.text_length = 4;
    m.red = 255;
    m.green = 255;
    m.blue = 0;
    return m;
}

UserJoinedMessage user_joined_record()
{
    UserJoinedMessage m = {};
    m.user_id = 5;
    strcpy(m.nickname, "Oslo");
    m.nickname_length = 4;
    m.longitude = 0x01020304;
    // Every byte of the two coordinates is different, which exposes any wrong byte order, and the
    // cast makes this one negative.
    m.latitude = (int32_t)0xFEFDFCFBu;
    m.extra = 0;
    m.red = 1;
    m.green = 2;
    m.blue = 3;
    return m;
}

TextFromMessage text_from_record()
{
    TextFromMessage m = {};
    m.sender = 9;
    strcpy(m.text, "yo");
    m.text_length = 2;
    return m;
}

SystemTextMessage system_text_record()
{
    SystemTextMessage m = {};
    strcpy(m.text, "ok");
    m.text_length = 2;
    // Green and blue keep the zero from the initialiser, which gives the closing bytes FF 00 00.
    m.red = 255;
    return m;
}

// Pairs each record with bytes written by hand, not produced by the packer, so a mistake made
// alike in pack and unpack is still caught. A new message needs one entry here to get all the
// EveryMessage tests.
std::vector<MessageCase> all_messages()
{
    // Numbers go out with the high byte first. In VersionCheck, 10001 becomes 00 00 27 11 and 1000
    // becomes 00 00 03 E8.
    return {
        message_case("VersionCheck", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x27, 0x11, 0x13, 0x44,
                                      0xA4, 0x59, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x03, 0xE8},
                     VersionCheckMessage{10001, 0x1344A459, 0x01020304, 1000},
                     protocol_pack_version_check, protocol_unpack_version_check),
        message_case("Login",
                     {0x00, 0x00, 0x00, 0x0A, 0x03, 'a', 'n', 'n', 0xFF, 0xF0, 0xBD, 0xC0, 0x00,
                      0x0F, 0x42, 0x40, 0x0A, 0x14, 0x1E},
                     login_record(), protocol_pack_login, protocol_unpack_login),
        message_case("SendText", {0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0x01, 0x02, 'h', 'i'},
                     send_text_record(), protocol_pack_send_text, protocol_unpack_send_text),
        message_case(
            "Announce",
            {0x00, 0x00, 0x00, 0x64, 0x02, 'p', 'w', 0x04, 'n', 'e', 'w', 's', 0xFF, 0xFF, 0x00},
            announce_record(), protocol_pack_announce, protocol_unpack_announce),
        message_case("VersionReply",
                     {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x27, 0x11, 0x13, 0x44, 0xA4, 0x59, 0x00,
                      0x00, 0x00, 0x07},
                     VersionReplyMessage{10001, 0x1344A459, 7}, protocol_pack_version_reply,
                     protocol_unpack_version_reply),
        message_case(
            "LoginResult", {0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A},
            LoginResultMessage{0, 42}, protocol_pack_login_result, protocol_unpack_login_result),
        message_case("UserJoined", {0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x05, 0x04, 'O',
                                    's',  'l',  'o',  0x01, 0x02, 0x03, 0x04, 0xFE, 0xFD, 0xFC,
                                    0xFB, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
                     user_joined_record(), protocol_pack_user_joined, protocol_unpack_user_joined),
        message_case("UserLeft", {0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF},
                     UserLeftMessage{0xFFFFFFFFu}, protocol_pack_user_left,
                     protocol_unpack_user_left),
        message_case("TextFrom", {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x09, 0x02, 'y', 'o'},
                     text_from_record(), protocol_pack_text_from, protocol_unpack_text_from),
        message_case("ThirdPartyMessage",
                     {0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x10,
                      0x20, 0x30},
                     ThirdPartyMessage{1, 2, 0x10, 0x20, 0x30}, protocol_pack_third_party_message,
                     protocol_unpack_third_party_message),
        message_case("SystemText", {0x00, 0x00, 0x00, 0x65, 0x02, 'o', 'k', 0xFF, 0x00, 0x00},
                     system_text_record(), protocol_pack_system_text, protocol_unpack_system_text),
    };
}

// Each case runs through the four tests below. The unpack test compares by packing again, so it
// can be relied on only while PacksToItsWireBytes passes for the same message.
class EveryMessage : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(EveryMessage, PacksToItsWireBytes)
{
    const MessageCase &c = GetParam();
    unsigned char area[256];
    int length = c.pack(area, (int)sizeof area);
    // Must stop the test on a mismatch: a negative length would make the range built on the next
    // line invalid.
    ASSERT_EQ(length, (int)c.wire.size());
    EXPECT_EQ(Bytes(area, area + length), c.wire);
}

TEST_P(EveryMessage, UnpacksItsWireBytes)
{
    const MessageCase &c = GetParam();
    Bytes repacked;
    ASSERT_EQ(c.unpack_and_repack(c.wire, &repacked), 0);
    EXPECT_EQ(repacked, c.wire);
}

TEST_P(EveryMessage, RefusesAnAreaOneByteTooSmall)
{
    const MessageCase &c = GetParam();
    unsigned char area[256];
    // With one byte missing the packer must report QEL_E_FULL, not a shortened length. UserLeft,
    // for example, needs 8 bytes and is offered 7.
    EXPECT_EQ(c.pack(area, (int)c.wire.size() - 1), QEL_E_FULL);
}

// A single unpack function answers a foreign id with QEL_E_INVAL, whereas the decoders that choose
// by id report an unknown one as QEL_E_UNSUPPORTED.
TEST_P(EveryMessage, RefusesAnotherMessagesId)
{
    const MessageCase &c = GetParam();
    // Works on a copy, since the parameter is const and shared by the tests of this case.
    Bytes other = c.wire;
    // Byte 3 is the low byte of the id. Login's 0x0A becomes 0x4A and Announce's 0x64 becomes
    // 0x24.
    other[3] ^= 0x40; // no two ids differ only in this bit
    Bytes repacked;
    EXPECT_EQ(c.unpack_and_repack(other, &repacked), QEL_E_INVAL);
}

INSTANTIATE_TEST_SUITE_P(Protocol, EveryMessage, ::testing::ValuesIn(all_messages()),
                         [](const ::testing::TestParamInfo<MessageCase> &info) {
                             return info.param.name;
                         });

TEST(ProtocolUnpack, TerminatesStringsAndKeepsTheirLength)
{
    const unsigned char wire[] = {0x00, 0x00, 0x00, 0x11, 0x00, 0x00,
                                  0x00, 0x09, 0x03, 'a',  0x00, 'b'};
    TextFromMessage m;
    // Filled with a non-zero byte so that the zero expected after the text can only come from the
    // unpacker.
    memset(&m, 'x', sizeof m);
    ASSERT_EQ(protocol_unpack_text_from(wire, (int)sizeof wire, &m), 0);
    EXPECT_EQ(m.sender, 9u);
    EXPECT_EQ(m.text_length, 3);
    // Compares four bytes with memcmp, because a string comparison would stop at the zero inside
    // the text and miss both the 'b' and the terminator.
    EXPECT_EQ(memcmp(m.text, "a\0b\0", 4), 0);
}

TEST(ProtocolPack, StringLimits)
{
    unsigned char area[PROTOCOL_BUILD_BUFFER];
    SendTextMessage text = {};
    text.addressee = 1;
    memset(text.text, 'x', PROTOCOL_TEXT_MAX);
    text.text_length = PROTOCOL_TEXT_MAX;
    // Id, addressee, one prefix byte and the text: 137 bytes at the limit.
    EXPECT_EQ(protocol_pack_send_text(area, (int)sizeof area, &text), 4 + 4 + 1 + 128);
    text.text_length = PROTOCOL_TEXT_MAX + 1;
    // The area has room left, so the refusal must come from the limit on the text itself and carry
    // its own status.
    EXPECT_EQ(protocol_pack_send_text(area, (int)sizeof area, &text), QEL_E_TOO_LONG);
    text.text_length = -1;
    EXPECT_EQ(protocol_pack_send_text(area, (int)sizeof area, &text), QEL_E_INVAL);

    LoginMessage login = login_record();
    // Only the length is raised while the text stays "ann": the length field is what gets judged.
    login.nickname_length = PROTOCOL_NICKNAME_MAX + 1;
    EXPECT_EQ(protocol_pack_login(area, (int)sizeof area, &login), QEL_E_TOO_LONG);

    AnnounceMessage announce = announce_record();
    announce.password_length = PROTOCOL_PASSWORD_MAX + 1;
    EXPECT_EQ(protocol_pack_announce(area, (int)sizeof area, &announce), QEL_E_TOO_LONG);
    // Starts from a fresh record, as the password length set above would still fail the call.
    announce = announce_record();
    announce.text_length = PROTOCOL_TEXT_MAX;
    EXPECT_EQ(protocol_pack_announce(area, (int)sizeof area, &announce), 4 + 3 + 1 + 128 + 3);
}

TEST(ProtocolPack, LongTextsTakeTheShortestPrefix)
{
    // 128 bytes fit the one-byte prefix; the largest payload is an Announce at its limits.
    unsigned char area[PROTOCOL_BUILD_BUFFER];
    AnnounceMessage m = {};
    m.password_length = PROTOCOL_PASSWORD_MAX;
    m.text_length = PROTOCOL_TEXT_MAX;
    int length = protocol_pack_announce(area, (int)sizeof area, &m);
    // 4 for the id, 1 + 32 for the password, 1 + 128 for the text and 3 for the colour make 169.
    EXPECT_EQ(length, PROTOCOL_LARGEST_PAYLOAD);
    EXPECT_EQ(area[4], 32);
    // Skips the id, the password prefix and the password to reach the text's prefix, which must be
    // the plain byte 128.
    EXPECT_EQ(area[4 + 1 + 32], 128);
}

TEST(ProtocolSend, RefusesOverLongTextsBeforeTouchingTheConnection)
{
    // The handle is null: a text over its limit must fail on its own code, not the handle's.
    conn_t none = {nullptr, 0};
    // One byte longer than the text limit, so the over-long lengths below still describe memory
    // that exists.
    char text[PROTOCOL_TEXT_MAX + 1];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(protocol_send_text(none, 1, text, PROTOCOL_TEXT_MAX + 1), QEL_E_TOO_LONG);
    // The counterpart to the line above: at exactly 128 bytes the text passes and the null handle
    // is what fails.
    EXPECT_EQ(protocol_send_text(none, 1, text, PROTOCOL_TEXT_MAX), QEL_E_INVAL);
    EXPECT_EQ(protocol_send_login(none, text, PROTOCOL_NICKNAME_MAX + 1, 0, 0, 1, 2, 3),
              QEL_E_TOO_LONG);
    EXPECT_EQ(protocol_send_announce(none, text, PROTOCOL_PASSWORD_MAX + 1, "t", 1, 255, 255, 0),
              QEL_E_TOO_LONG);
    EXPECT_EQ(protocol_send_announce(none, "pw", 2, text, PROTOCOL_TEXT_MAX + 1, 255, 255, 0),
              QEL_E_TOO_LONG);
    // This message has no text to measure, so the handle is the only thing left to refuse.
    EXPECT_EQ(protocol_send_version_check(none, PROTOCOL_VERSION, PROTOCOL_STAMP, 0, 1000),
              QEL_E_INVAL);
}

} // namespace
