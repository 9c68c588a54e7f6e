// The receive dispatcher: which damaged records are dropped and which end the connection, and
// what each handler does to markers, flights, TextLines, the log and the session.
#include "tests/unit/client/client_world.h"

#include "base/user_notice.h"
#include "client/incoming_queue.h"
#include "client/message_log.h"

#include "client/receive_handlers.h"
#include "client/session.h"

#include "base/web_site.h"

#include "scene/message_flight.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"
#include "scene/user_point.h"

#include <cstring>

namespace
{

using cw::Rec;

// One damaged or whole record with the outcome it must have. A result of 0 means the connection
// goes on, whether the record was used or dropped; -1 means it ends.
struct ShortRecordCase {
    const char *name;
    Rec record;
    int result;  // the dispatcher's result
    int markers; // user markers afterwards
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ShortRecordCase &c, std::ostream *out)
{
    *out << c.name;
}

// The start of a UserJoined record for user 7, up to where the nickname's length prefix belongs,
// so that a case can add a nickname of its own making.
Rec joined_prefix()
{
    return Rec().i4(PROTOCOL_ID_USER_JOINED).i4(7);
}

// The fields that follow the nickname: two coordinates, one more integer and the three colour
// bytes. With them in place, a nickname of 33 bytes is refused for its length and not because the
// record ends early.
Rec joined_after_nickname()
{
    return Rec().i4(1000000).i4(2000000).i4(0).i1(1).i1(2).i1(3);
}

// The cases draw the line between dropping and refusing. A record too short for its id, or one
// that ends inside a string, is dropped with 0: the prefix 5 followed by only two letters does no
// harm to the connection. One that ends inside a fixed-size field, carries an id the client does
// not accept, or announces a string over its limit gives -1. The limits are tested at the edge: a
// nickname of 32 bytes passes, 33 is refused, and so is a text of 129.
std::vector<ShortRecordCase> short_record_cases()
{
    const Rec whole = cw::user_joined(7, "alice", 1000000, 2000000);
    return {
        {"Whole", whole, 0, 1},
        {"TrailingBytesIgnored", Rec(whole).raw({9, 9, 9}), 0, 1},
        {"ThreeBytes", whole.cut(3), 0, 0},
        {"EmptyRecord", Rec(), 0, 0},
        {"EndsInsideNickname", joined_prefix().raw({5, 'a', 'l'}), 0, 0},
        {"EndsInsideNicknamePrefix", joined_prefix().raw({0xFD, 0, 0}), 0, 0},
        {"NicknamePrefixSays33",
         joined_prefix().str(std::string(33, 'n')).raw(joined_after_nickname().bytes), -1, 0},
        {"NicknameOf32",
         joined_prefix().str(std::string(32, 'n')).raw(joined_after_nickname().bytes), 0, 1},
        {"EndsInsideColour", whole.cut(whole.bytes.size() - 1), -1, 0},
        {"EndsInsideUserId", Rec().i4(PROTOCOL_ID_USER_JOINED).raw({0, 0}), -1, 0},
        {"ReservedPrefix", joined_prefix().raw({0xFF, 1, 2, 3}), -1, 0},
        {"SixtyFourBitPrefix", joined_prefix().raw({0xFE, 0, 0, 0, 1, 0, 0, 0, 0}), -1, 0},
        {"CommandId12", Rec().i4(12).i4(0).i4(0), -1, 0},
        {"ClientOnlyId", Rec().i4(PROTOCOL_ID_SEND_TEXT).i4(1).str("x"), -1, 0},
        {"TextOf129", Rec().i4(PROTOCOL_ID_TEXT_FROM).i4(7).str(std::string(129, 't')), -1, 0},
        {"TextCutShort", Rec().i4(PROTOCOL_ID_TEXT_FROM).i4(7).raw({10, 'h', 'i'}), 0, 0},
        {"LoginResultCut", Rec().i4(PROTOCOL_ID_LOGIN_RESULT).i4(0).raw({0}), -1, 0},
    };
}

// Counts the user markers still in use. An object with remove_mark set can still be in the scene
// list, so it is left out; other scene objects have no user point data.
int markers_on_globe()
{
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        n += user_point_data(o) != nullptr && !o->remove_mark;
    return n;
}

class ShortRecords : public cw::ClientWorld, public ::testing::WithParamInterface<ShortRecordCase>
{
};

TEST_P(ShortRecords, FollowTheReceivingRules)
{
    const ShortRecordCase &c = GetParam();
    EXPECT_EQ(dispatch(c.record), c.result);
    EXPECT_EQ(markers_on_globe(), c.markers);
    // The user count must move together with the markers: a record that is dropped or refused may
    // not raise it.
    EXPECT_EQ(session_user_count(), c.markers);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(Dispatcher, ShortRecords, ::testing::ValuesIn(short_record_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

using Dispatcher = cw::ClientWorld;

// Returns the message flight only if there is exactly one; none and several both give nullptr. A
// non-null result therefore also proves that no second flight was started.
MessageFlight *only_flight()
{
    MessageFlight *found = nullptr;
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (strncmp(o->name, "msg_", 4) == 0 && !o->remove_mark) {
            // The data pointer has no type of its own, so the cast relies on the msg_ name prefix
            // checked just above.
            found = static_cast<MessageFlight *>(o->data);
            n++;
        }
    return n == 1 ? found : nullptr;
}

TEST_F(Dispatcher, OldVersionReplyAddsThreeYellowLinesEachTime)
{
    EXPECT_EQ(dispatch(cw::version_reply(PROTOCOL_VERSION, PROTOCOL_STAMP)), 0);
    EXPECT_TRUE(text_lines_seen().empty());
    // The version and the stamp must both match. Each of these two replies differs in one of them
    // and adds three lines, which makes the six below.
    EXPECT_EQ(dispatch(cw::version_reply(PROTOCOL_VERSION - 1, PROTOCOL_STAMP)), 0);
    EXPECT_EQ(dispatch(cw::version_reply(PROTOCOL_VERSION, 0x1234)), 0);
    auto lines = text_lines_seen();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "This client version is old.");
    EXPECT_EQ(lines[1].text, "Please get the newset version from Parvela Web Site.");
    // A line holds TEXT_LINE_SIZE bytes with the closing zero, so a longer address is cut to one
    // byte less.
    EXPECT_EQ(lines[2].text, std::string(web_site_address()).substr(0, TEXT_LINE_SIZE - 1));
    for (const auto &l : lines) {
        EXPECT_EQ(l.r, 255);
        EXPECT_EQ(l.g, 255);
        EXPECT_EQ(l.b, 0);
    }
}

TEST_F(Dispatcher, LoginResultZeroLogsInWithTheOwnId)
{
    clock_set(5000);
    // This id is above 2147483647, the largest signed 32-bit value. If it passed through a signed
    // type on the way it could come out as -294967296.
    EXPECT_EQ(dispatch(cw::login_result(0, 4000000000u)), 0);
    EXPECT_EQ(session_state(), SESSION_LOGGED_IN);
    EXPECT_EQ(session_own_user_id(), 4000000000u);
}

TEST_F(Dispatcher, UserLeftLowersTheCountWithOrWithoutAMarker)
{
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 0, 0)), 0);
    EXPECT_EQ(session_user_count(), 1);
    EXPECT_EQ(dispatch(cw::user_left(7)), 0);
    EXPECT_EQ(user_point_find(7), nullptr);
    EXPECT_EQ(session_user_count(), 0);
    // The count follows the records, not the markers: a leave for the unknown user 99 still lowers
    // it, and it may go below zero.
    EXPECT_EQ(dispatch(cw::user_left(99)), 0);
    EXPECT_EQ(session_user_count(), -1);
}

TEST_F(Dispatcher, UserJoinedTwiceReplacesTheMarker)
{
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 0, 0)), 0);
    // The same id joins again with a new name and place. The old marker has to go, or one UserLeft
    // would leave the other on the globe.
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice2", 10000000, 0)), 0);
    EXPECT_EQ(markers_on_globe(), 1);
    UserPoint *u = user_point_data(user_point_find(7));
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->nickname, "alice2");
    EXPECT_FLOAT_EQ(u->longitude, 10.0f);
    EXPECT_EQ(dispatch(cw::user_left(7)), 0);
    EXPECT_EQ(markers_on_globe(), 0); // nothing left behind for a later UserLeft to miss
}

TEST_F(Dispatcher, UserJoinedPutsTheMarkerInDegreesWithItsColour)
{
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", -73985000, 40748000, 10, 20, 30)), 0);
    UserPoint *u = user_point_data(user_point_find(7));
    ASSERT_NE(u, nullptr);
    // The record carries millionths of a degree, so -73985000 becomes -73.985. The tolerance
    // allows for the rounding of a float.
    EXPECT_NEAR(u->longitude, -73.985f, 1e-4);
    EXPECT_NEAR(u->latitude, 40.748f, 1e-4);
    EXPECT_EQ(u->height, 500.0f);
    EXPECT_EQ(u->r, 10);
    EXPECT_EQ(u->g, 20);
    EXPECT_EQ(u->b, 30);
    EXPECT_EQ(user_point_find(7)->anchor, scene_object_find("earth"));
}

TEST_F(Dispatcher, UnprintableNicknameAndTextsAreShownSafely)
{
    ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
    // The length is given because the name contains a zero byte, at which a plain C string would
    // end. The escape byte and the zero each become a question mark, while the harmless rest of
    // the sequence stays readable.
    ASSERT_EQ(dispatch(cw::user_joined(7, std::string("ev\x1b[2Jil\0x", 10), 0, 0)), 0);
    EXPECT_STREQ(user_point_data(user_point_find(7))->nickname, "ev?[2Jil?x");

    ASSERT_EQ(dispatch(cw::text_from(7, std::string("a\nb\rc\0d\x7f\xc2\x85\xff", 11))), 0);
    MessageFlight *f = only_flight();
    ASSERT_NE(f, nullptr);
    // Eleven bytes become ten characters: C2 85 is one control character in UTF-8 and gives a
    // single question mark, while the lone FF, which is not valid UTF-8, gives one of its own.
    EXPECT_STREQ(f->text, "a?b?c?d???");
    EXPECT_STREQ(f->nickname, "ev?[2Jil?x");

    ASSERT_EQ(dispatch(cw::system_text("caf\xc3\xa9\tok\x01", 0, 128, 255)), 0);
    auto lines = text_lines_seen();
    ASSERT_EQ(lines.size(), 1u);
    // Valid UTF-8 letters pass unchanged, so only the tab and the 01 byte are replaced.
    EXPECT_EQ(lines[0].text, "caf\xc3\xa9?ok?");
    EXPECT_EQ(lines[0].g, 128);
    EXPECT_EQ(lines[0].b, 255);
}

TEST_F(Dispatcher, TextFromBothMarkersFliesAMessageAndIsLogged)
{
    ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 20000000, 10000000)), 0);
    ASSERT_EQ(dispatch(cw::text_from(7, "hello")), 0);
    // The flight goes from the sender's marker to the own one, which is why both users join before
    // the text arrives.
    MessageFlight *f = only_flight();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->carries_message, 1);
    EXPECT_EQ(f->sender_id, 7u);
    EXPECT_STREQ(f->text, "hello");
    EXPECT_STREQ(f->nickname, "alice");
    // The entry is written on arrival, before a frame is drawn. Date and time carry no leading
    // zeros, the place comes from the sender's marker, and an empty line closes the entry.
    EXPECT_EQ(read_log("msg_20020115.txt"),
              "2002/1/15 9:5:3 from 7 (lo:20.000000 la:10.000000)\nhello\n\n");
}

TEST_F(Dispatcher, TextFromAnUnknownSenderIsOnlyLogged)
{
    ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
    ASSERT_EQ(dispatch(cw::text_from(8, "who?")), 0);
    // User 8 has no marker, so there is nowhere to fly from. For the same reason the log entry has
    // no coordinates and its first line ends in the space after the id.
    EXPECT_EQ(only_flight(), nullptr);
    // Long enough for a flight to land, so a count of 0 means that no text was on its way to the
    // queue.
    draw_frames(400);
    EXPECT_EQ(incoming_count(), 0);
    EXPECT_EQ(read_log("msg_20020115.txt"), "2002/1/15 9:5:3 from 8 \nwho?\n\n");
}

// A log that cannot be written (here its folder cannot be made, as with a full disk the write
// fails): the user is told once, with the file, its folder and the reason; every text waits in the
// incoming queue at once, flown or not, and none is queued twice when its flight lands.
TEST_F(Dispatcher, TextsTheLogCannotTakeStayInTheIncomingQueueAndTheUserIsToldOnce)
{
    char notice[USER_NOTICE_SIZE];
    // Takes out notices left from earlier, since the test counts how many this failure adds.
    while (user_notice_take(notice, (int)sizeof notice)) {
    }
    ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 20000000, 10000000)), 0);
    message_log_set_folder(unwritable_folder().c_str());
    ASSERT_EQ(dispatch(cw::text_from(7, "one")), 0);
    // This sender has no marker and so no flight. Without the direct way into the queue his text
    // would be neither logged nor shown.
    ASSERT_EQ(dispatch(cw::text_from(8, "two, from nobody shown")), 0);
    ASSERT_EQ(dispatch(cw::text_from(7, "three")), 0);
    // All three are queued before a single frame is drawn, so none depends on its flight landing.
    EXPECT_EQ(incoming_length(), 3);
    EXPECT_EQ(incoming_unlogged_length(), 3);
    draw_frames(400); // the flights land without queueing their texts again
    EXPECT_EQ(incoming_length(), 3);
    EXPECT_EQ(incoming_count(), 3);
    EXPECT_STREQ(incoming_first()->text, "one");
    EXPECT_STREQ(incoming_first()->nickname, "alice");
    ASSERT_EQ(user_notice_take(notice, (int)sizeof notice), 1);
    std::string expected = "The day's log msg_20020115.txt cannot be written in " +
                           unwritable_folder() +
                           " (Not a directory); texts that are not logged stay in the incoming "
                           "queue.";
    // The reason in brackets is the system's own text for the error: the folder's path leads
    // through something that is not a directory.
    EXPECT_EQ(std::string(notice), expected);
    EXPECT_EQ(user_notice_take(notice, (int)sizeof notice), 0) << "told more than once";

    // A record that fits between two that do not tells nothing new; the next day's file does.
    message_log_set_folder(log_folder().c_str());
    ASSERT_EQ(dispatch(cw::text_from(7, "logged")), 0);
    message_log_set_folder(unwritable_folder().c_str());
    ASSERT_EQ(dispatch(cw::text_from(7, "lost again")), 0);
    EXPECT_EQ(user_notice_take(notice, (int)sizeof notice), 0);
    // Past midnight the log has a new file name, and the notice is given once per file, so the
    // next failure is told again.
    local_time_set(2002, 1, 16, 0, 0, 1);
    ASSERT_EQ(dispatch(cw::text_from(7, "next day")), 0);
    ASSERT_EQ(user_notice_take(notice, (int)sizeof notice), 1);
    EXPECT_NE(strstr(notice, "msg_20020116.txt"), nullptr) << notice;
    message_log_set_folder(log_folder().c_str());
}

TEST_F(Dispatcher, ThirdPartyMessageFliesANoticeBetweenOthers)
{
    ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 0, 0)), 0);
    ASSERT_EQ(dispatch(cw::user_joined(8, "bob", 30000000, 0)), 0);
    // A flight needs a marker at both ends. With user 9 unknown the record is accepted but starts
    // nothing.
    ASSERT_EQ(dispatch(cw::third_party(7, 9)), 0); // addressee without a marker: nothing
    EXPECT_EQ(only_flight(), nullptr);
    ASSERT_EQ(dispatch(cw::third_party(7, 8)), 0);
    MessageFlight *f = only_flight();
    ASSERT_NE(f, nullptr);
    // The notice shows who wrote but not what: it has the sender's nickname, an empty text and no
    // message to deliver.
    EXPECT_EQ(f->carries_message, 0);
    EXPECT_STREQ(f->text, "");
    EXPECT_STREQ(f->nickname, "alice");
    // After these frames the queue, the shell's list of landed texts and its Incoming item must
    // all be untouched, because the message was meant for someone else.
    draw_frames(100);
    EXPECT_EQ(incoming_count(), 0); // a notice never reaches the queue
    EXPECT_TRUE(shell.landed.empty());
    EXPECT_EQ(shell.incoming_enables, 0);
}

TEST_F(Dispatcher, RandomRecordsNeverBreakTheClient)
{
    // Every server id with random field bytes and lengths, and some ids of no message: each
    // record is handled, ignored or refused, and whatever reaches the screen stays printable.
    const int32_t ids[] = {2, 11, 13, 15, 17, 19, 101, 12, 0, -1};
    // A fixed seed makes each run send the same records, so a failure can be repeated.
    unsigned seed = 12345;
    // A linear congruential generator; its unsigned arithmetic wraps by definition. The low bits
    // of such a generator repeat after short cycles, so the upper 16 are used.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 20000; i++) {
        Rec r = Rec().i4(ids[next() % 10]);
        // Between 0 and 63 bytes follow the id, so records that break off early and records with
        // bytes to spare both occur.
        int length = (int)(next() % 64);
        for (int k = 0; k < length; k++)
            r.i1((int)(next() & 0xFF));
        int result = dispatch(r);
        // A refusal does not stop the loop: the client must also withstand whatever comes after a
        // record it has refused.
        EXPECT_TRUE(result == 0 || result == -1);
    }
    int shown = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        UserPoint *u = user_point_data(o);
        if (!u) continue;
        shown++;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters, although UTF-8 letters consist of them.
        for (const char *c = u->nickname; *c; c++)
            EXPECT_FALSE((unsigned char)*c < 0x20 || *c == 0x7F) << u->nickname;
    }
    // Guards the loop above: if no random join had made a marker, the nickname checks would pass
    // without having looked at anything.
    EXPECT_GT(shown, 0); // some random joins were whole records
    for (const auto &l : text_lines_seen())
        for (char c : l.text)
            EXPECT_FALSE((unsigned char)c < 0x20 || c == 0x7F) << l.text;
    // Draws what the random records left in the scene, so a bad position or flight would come out
    // here.
    draw_frames(2);
}

} // namespace
