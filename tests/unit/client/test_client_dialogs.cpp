// The message dialogs: the incoming queue and its command, the send, incoming and announce
// dialogs' fields and buttons, their places, and the full table.
#include "tests/unit/client/client_world.h"

#include "client/incoming_queue.h"
#include "client/message_dialogs.h"
#include "client/session.h"

#include "app/menu_state.h"
#include "base/settings.h"
#include "resources/resource_ids.h"

#include "scene/camera.h"
#include "scene/user_point.h"

#include <cstring>

namespace
{

class Dialogs : public cw::ClientWorld
{
  protected:
    // Records go straight to the dispatcher, so the client counts as logged in although no server
    // connection exists. The tests of failed sends rely on that. Alice stands at -0.5 degrees
    // longitude and 10 degrees latitude, from which the coordinate fields below follow.
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        ASSERT_EQ(dispatch(cw::login_result(0, 1)), 0);
        ASSERT_EQ(dispatch(cw::user_joined(1, "me", 0, 0)), 0);
        ASSERT_EQ(dispatch(cw::user_joined(7, "alice", -500000, 10000000)), 0);
        // Starting from 0, a test that later finds 1 knows that a flight began after set-up.
        camera_state()->view_flight = 0;
    }

    // Lists the open dialogs newest first, so index 0 is the one opened last. The pointers are
    // those of the live dialogs, so take a new list after opening or closing one.
    std::vector<MessageDialog *> open_dialogs()
    {
        std::vector<MessageDialog *> out;
        for (MessageDialog *d = message_dialog_first(); d; d = message_dialog_next(d))
            out.push_back(d);
        return out;
    }

    // Texts from alice that have flown and landed.
    void messages_arrive(const std::vector<std::string> &texts)
    {
        for (const std::string &t : texts)
            ASSERT_EQ(dispatch(cw::text_from(7, t)), 0);
        // A text is queued only when its flight lands, and 200 frames are enough for that. The
        // check that follows compares the whole queue length with the texts given, so the queue
        // must be empty when this helper is called.
        draw_frames(200);
        ASSERT_EQ(incoming_length(), (int)texts.size());
    }
};

TEST_F(Dialogs, ThreeMessagesThreeIncomingCommandsThenTheItemIsGrayAgain)
{
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 1);
    messages_arrive({"one", "two", "three"});
    EXPECT_EQ(incoming_count(), 3);
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 0);
    // The title is built on request, so it is refreshed before the last recorded one is compared.
    // Its user:2 counts the own user and alice.
    session_refresh_title();
    ASSERT_FALSE(shell.titles.empty());
    EXPECT_EQ(shell.titles.back(), "Parvela -login- user:2 incoming:3");

    const char *expected[] = {"one", "two", "three"};
    for (int i = 0; i < 3; i++) {
        incoming_command();
        std::vector<MessageDialog *> open = open_dialogs();
        // Earlier dialogs stay open, so their number grows by one each round while the queue gives
        // up its texts oldest first.
        ASSERT_EQ(open.size(), (size_t)i + 1);
        MessageDialog *d = open.front(); // newest first
        EXPECT_EQ(d->kind, MESSAGE_DIALOG_INCOMING);
        EXPECT_STREQ(d->received, expected[i]);
        EXPECT_STREQ(d->user_field, "7");
        EXPECT_STREQ(d->nickname, "alice");
        EXPECT_STREQ(d->longitude, "0'30\"0"); // -0.5 degrees: the sign is lost below 1
        EXPECT_STREQ(d->latitude, "10'0\"0");
        // The count falls 2, 1, 0 over the three rounds, and the menu item turns gray only in the
        // last.
        EXPECT_EQ(incoming_count(), 2 - i);
        EXPECT_EQ(camera_state()->view_flight, 1); // flies to the sender
        EXPECT_EQ(user_point_data(user_point_find(7))->highlighted, 1);
        EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), i == 2 ? 1 : 0);
    }
    // The shell is told once, when the last text is taken, not on each of the three commands.
    EXPECT_EQ(shell.incoming_grays, 1);
    EXPECT_EQ(incoming_length(), 0);
    session_refresh_title();
    EXPECT_EQ(shell.titles.back(), "Parvela -login- user:2 incoming:0");
}

TEST_F(Dialogs, IncomingReplyToAUserWhoLeftSaysNotFound)
{
    messages_arrive({"hi"});
    incoming_command();
    // Alice leaves after the dialog has opened, so it still addresses user 7 but the marker is
    // gone when the reply is sent.
    ASSERT_EQ(dispatch(cw::user_left(7)), 0);
    MessageDialog *d = open_dialogs().at(0);
    snprintf(d->text, sizeof d->text, "answer");
    // There is no connection either, yet the reason given is the missing user: the addressee is
    // reported ahead of the connection.
    EXPECT_EQ(message_dialog_send(d), 0);
    // Not sent: the dialog stays open and says why, so the reply is not lost.
    ASSERT_EQ(open_dialogs().size(), 1u);
    EXPECT_STREQ(d->problem, "Not sent: user 7 is not logged in.");
    EXPECT_STREQ(d->text, "answer");
    auto lines = text_lines_seen();
    // The failure is also shown on the screen, as one yellow TextLine. A send that fails for want
    // of a connection adds none, as the next test shows.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Not found user:7");
    EXPECT_EQ(lines[0].r, 255);
    EXPECT_EQ(lines[0].g, 255);
    EXPECT_EQ(lines[0].b, 0);
}

TEST_F(Dialogs, SendDialogShowsTheAddresseeAndFindFliesToHim)
{
    MessageDialog *d = open_send_dialog(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, MESSAGE_DIALOG_SEND);
    EXPECT_EQ(d->user_id, 7u);
    EXPECT_STREQ(d->user_field, "7");
    EXPECT_STREQ(d->nickname, "alice");
    // The fields are filled from the marker: 10000000 millionths of a degree become 10 degrees, 0
    // minutes, 0 seconds.
    EXPECT_STREQ(d->latitude, "10'0\"0");
    EXPECT_EQ(d->has_place, 0); // never moved: the default place
    message_dialog_find(d);
    EXPECT_EQ(camera_state()->view_flight, 1);
    EXPECT_EQ(user_point_data(user_point_find(7))->highlighted, 1);
    EXPECT_EQ(open_dialogs().size(), 1u); // Find leaves it open

    // Without a usable connection the text is not sent; the dialog stays open and says so.
    snprintf(d->text, sizeof d->text, "hello");
    EXPECT_EQ(message_dialog_send(d), 0);
    ASSERT_EQ(open_dialogs().size(), 1u);
    EXPECT_STREQ(d->problem, "Not sent: not logged in to the server.");
    EXPECT_TRUE(text_lines_seen().empty());
    close_dialog(d);

    // A user without a marker still gets a dialog; only a full table makes open_send_dialog return
    // nullptr here.
    MessageDialog *unknown = open_send_dialog(99); // no marker: fields stay empty
    ASSERT_NE(unknown, nullptr);
    EXPECT_STREQ(unknown->user_field, "");
    EXPECT_STREQ(unknown->nickname, "");
}

TEST_F(Dialogs, AMovedDialogOpensAtTheSamePlaceNextTime)
{
    MessageDialog *d = open_send_dialog(7);
    message_dialog_moved(d, 120, 80);
    close_dialog(d);
    // The place outlives the dialog because it is kept in the settings, from which the next send
    // dialog takes it.
    EXPECT_EQ(setting_number(Setting::send_msgdlg_last_x), 120);
    EXPECT_EQ(setting_number(Setting::send_msgdlg_last_y), 80);
    d = open_send_dialog(7);
    EXPECT_EQ(d->has_place, 1);
    EXPECT_EQ(d->x, 120);
    EXPECT_EQ(d->y, 80);

    messages_arrive({"hi"});
    incoming_command();
    // The send dialog is still open, but the incoming one is newer and therefore comes first.
    MessageDialog *in = open_dialogs().at(0);
    EXPECT_EQ(in->has_place, 0); // each kind has a place of its own
    message_dialog_moved(in, 5, 6);
    // The incoming dialog has not been closed at this point, so message_dialog_moved itself writes
    // the setting. The send dialog's 120 must not change with it.
    EXPECT_EQ(setting_number(Setting::incoming_msgdlg_last_x), 5);
    EXPECT_EQ(setting_number(Setting::send_msgdlg_last_x), 120);
}

TEST_F(Dialogs, AClosedAnnounceDialogLeavesNoPasswordBehind)
{
    MessageDialog *d = announce_command();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, MESSAGE_DIALOG_ANNOUNCE);
    snprintf(d->password, sizeof d->password, "hunter2");
    snprintf(d->text, sizeof d->text, "maintenance at noon");
    EXPECT_EQ(message_dialog_send(d), 0); // no connection: not sent, still open
    EXPECT_EQ(open_dialogs().size(), 1u);
    close_dialog(d);
    EXPECT_TRUE(open_dialogs().empty());
    // The pool keeps the element's memory; the password must be gone from it.
    EXPECT_EQ(memmem(d, sizeof *d, "hunter2", 7), nullptr);
}

TEST_F(Dialogs, AFullTableOpensNothingAndKeepsTheMessageQueued)
{
    // All kinds share one table, so filling it with announce dialogs also shuts out send and
    // incoming ones.
    for (int i = 0; i < MESSAGE_DIALOG_TABLE_SIZE; i++)
        ASSERT_NE(announce_command(), nullptr) << i;
    EXPECT_EQ(open_send_dialog(7), nullptr);
    EXPECT_EQ(announce_command(), nullptr);
    messages_arrive({"waiting"});
    incoming_command();
    // The text may leave the queue only once a dialog has been obtained for it; otherwise a full
    // table would lose the message.
    EXPECT_EQ(incoming_length(), 1);
    EXPECT_EQ(incoming_count(), 1); // still reachable through the Incoming item
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 0);
    // One freed slot is enough: the same command, given again, now opens the waiting text.
    close_dialog(open_dialogs().at(0));
    incoming_command();
    EXPECT_EQ(incoming_length(), 0);
    EXPECT_EQ(incoming_count(), 0);
    EXPECT_STREQ(open_dialogs().at(0)->received, "waiting");
}

TEST_F(Dialogs, IncomingWithAnEmptyQueueOnlyGraysTheItem)
{
    incoming_command();
    EXPECT_TRUE(open_dialogs().empty());
    EXPECT_EQ(incoming_count(), 0);
    // The shell is told to gray the item even though there was no text to take.
    EXPECT_EQ(shell.incoming_grays, 1);
}

TEST(CoordinateText, DegreesMinutesSeconds)
{
    char text[32];
    const struct {
        float degrees;
        const char *text;
    } cases[] = {{-0.5f, "0'30\"0"},
                 {139.7f, "139'41\"59"},
                 {-73.9855f, "-73'59\"7"},
                 {0.0f, "0'0\"0"},
                 {-180.0f, "-180'0\"0"}};
    for (const auto &c : cases) {
        coordinate_text(c.degrees, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.degrees;
    }
}

} // namespace
