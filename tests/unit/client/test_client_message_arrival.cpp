// A text's arrival for this user, by both of its roads: its flight lands, or the day's log
// cannot take it and it is kept at once. Both end alike on the screen, the Incoming item, the
// queue and the desktop notice; saver_hide_texts keeps a saver's screen free of texts.
#include "tests/unit/client/client_world.h"

#include "client/incoming_queue.h"
#include "client/message_log.h"

#include "app/menu_state.h"
#include "base/settings.h"
#include "resources/resource_ids.h"

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

struct ModeCase {
    const char *name;
    int application_mode, saver_mode, saver_hide_texts;
    bool shown; // the text reaches TextLines
};

const ModeCase mode_cases[] = {
    {"Windowed", 1, 0, 0, false},
    {"WindowedWithSaverHideTexts", 1, 0, 1, false},
    {"Saver", 0, 1, 0, true},
    {"SaverHidingTexts", 0, 1, 1, false},
    {"OtherModeIgnoresSaverHideTexts", 0, 0, 1, true},
};

enum Road { FLIGHT_LANDS, LOG_FAILS };

void PrintTo(const ModeCase &c, std::ostream *out)
{
    *out << c.name;
}

using Landed = std::pair<std::string, std::string>;

struct Arrival : cw::ClientWorld, ::testing::WithParamInterface<std::tuple<ModeCase, Road>> {
    void meet_alice()
    {
        ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
        ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
        ASSERT_EQ(dispatch(cw::user_joined(7, "alice", 20000000, 10000000, 200, 100, 50)), 0);
    }
    // A TextFrom by that road; then its flight (if any) is given time to land.
    void receive(Road road, const char *text, uint32_t sender = 7)
    {
        if (road == LOG_FAILS) message_log_set_folder(unwritable_folder().c_str());
        ASSERT_EQ(dispatch(cw::text_from(sender, text)), 0);
        message_log_set_folder(log_folder().c_str());
        draw_frames(400);
    }
    int lines_of(const std::string &text)
    {
        int n = 0;
        for (const cw::TextLineSeen &l : text_lines_seen())
            if (l.text == text) {
                n++;
                EXPECT_EQ(l.r, 200);
                EXPECT_EQ(l.g, 100);
                EXPECT_EQ(l.b, 50);
            }
        return n;
    }
};

TEST_P(Arrival, EitherRoadEndsAlikeAndSaverHideTextsKeepsTheScreenFree)
{
    const ModeCase &c = std::get<0>(GetParam());
    Road road = std::get<1>(GetParam());
    shell.application_mode = c.application_mode;
    shell.saver_mode = c.saver_mode;
    setting_set_number(Setting::saver_hide_texts, c.saver_hide_texts);
    meet_alice();
    ASSERT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 1);

    receive(road, "hello");
    EXPECT_EQ(lines_of("hello"), c.shown ? 1 : 0);
    ASSERT_EQ(incoming_length(), 1);
    EXPECT_EQ(incoming_count(), 1);
    EXPECT_EQ(incoming_unlogged_length(), road == LOG_FAILS ? 1 : 0);
    const IncomingMessage *m = incoming_first();
    EXPECT_EQ(m->sender_id, 7u);
    EXPECT_FLOAT_EQ(m->longitude, 20.0f);
    EXPECT_STREQ(m->text, "hello");
    EXPECT_STREQ(m->nickname, "alice");
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 0);
    EXPECT_EQ(shell.landed, (std::vector<Landed>{{"alice", "hello"}}));

    receive(road, "again"); // the second finds the item enabled already
    EXPECT_EQ(lines_of("again"), c.shown ? 1 : 0);
    EXPECT_EQ(incoming_count(), 2);
    EXPECT_EQ(shell.incoming_enables, 1);
    EXPECT_EQ(shell.landed, (std::vector<Landed>{{"alice", "hello"}, {"alice", "again"}}));
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<ModeCase, Road>> &info)
{
    const char *road = std::get<1>(info.param) == FLIGHT_LANDS ? "_FlightLands" : "_LogFails";
    return std::string(std::get<0>(info.param).name) + road;
}

INSTANTIATE_TEST_SUITE_P(ModesAndRoads, Arrival,
                         ::testing::Combine(::testing::ValuesIn(mode_cases),
                                            ::testing::Values(FLIGHT_LANDS, LOG_FAILS)),
                         case_name);

// The roads share the queue and the item: a text by one road finds the item enabled by a text
// that came by the other, and the queue keeps their order.
TEST_F(Arrival, TheTwoRoadsShareTheQueueAndTheItem)
{
    shell.application_mode = 0;
    meet_alice();
    receive(LOG_FAILS, "kept");
    receive(FLIGHT_LANDS, "landed");
    receive(LOG_FAILS, "kept again");
    EXPECT_EQ(shell.incoming_enables, 1);
    EXPECT_EQ(incoming_count(), 3);
    EXPECT_EQ(incoming_unlogged_length(), 2);
    EXPECT_EQ(shell.landed, (std::vector<Landed>{
                                {"alice", "kept"}, {"alice", "landed"}, {"alice", "kept again"}}));
    std::vector<std::string> lines;
    for (const cw::TextLineSeen &l : text_lines_seen())
        lines.push_back(l.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "landed", "kept again"}));
}

// Without a marker the sender has no colour to show the text in: it is queued and told, and
// stays off TextLines; with no flight to land, nothing comes later.
TEST_F(Arrival, AnUnloggedTextFromASenderWithoutAMarkerIsQueuedAndToldNotShown)
{
    shell.application_mode = 0;
    shell.saver_mode = 1;
    meet_alice();
    receive(LOG_FAILS, "from nobody shown", 8);
    EXPECT_TRUE(text_lines_seen().empty());
    ASSERT_EQ(incoming_length(), 1);
    EXPECT_EQ(incoming_first()->sender_id, 8u);
    EXPECT_STREQ(incoming_first()->nickname, "");
    EXPECT_EQ(shell.landed, (std::vector<Landed>{{"", "from nobody shown"}}));
}

} // namespace
