// Conversations over a real connection to the test server: texts both ways in order, read by
// opening the conversation (the Incoming queue, its count and the people list agree), the
// Incoming dialog reading them too, unread texts still unread after a restart, a text that
// cannot go staying in the field with the reason, and the server's texts in "Server".
#include "tests/unit/client/client_world.h"

#include "base/settings.h"
#include "client/conversations.h"
#include "client/history_store.h"
#include "client/incoming_queue.h"
#include "client/message_dialogs.h"
#include "client/people_list.h"
#include "client/people_window.h"
#include "client/session.h"
#include "protocol/messages.h"
#include "scene/user_point.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

// Stands in for the real clock through ConversationClock, so the strings that ServerTextsAndTimes
// expects can be worked out by hand.
int64_t fixed_now()
{
    return 1800000000; // 2027-01-15 08:00 UTC
}

class Conversations : public cw::ClientWorld
{
  protected:
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        ASSERT_TRUE(session_start_network());
        // The server has to be running before conversations_start below, which is given its port.
        ASSERT_TRUE(server.start());
        const ConversationClock clock = {fixed_now};
        // The clock goes in before conversations_start, so the fixed time already holds while the
        // history is opened.
        conversations_set_clock(&clock);
        history = log_folder() + "/history.sqlite";
        conversations_start(history.c_str(), "127.0.0.1", server.port);
    }
    void TearDown() override
    {
        // Set-up is undone from the top down: the conversations stop while their clock, the
        // network and the server are still there.
        conversations_stop();
        conversations_set_clock(nullptr);
        session_stop_network();
        server.stop();
        cw::ClientWorld::TearDown();
    }
    // Logs in as user 1 and waits until both people are in the list. Positions travel as
    // millionths of a degree, so 2352200 and 48856600 put bob at 2.3522 east, 48.8566 north. A
    // failed ASSERT in here leaves only this helper, not the test that called it.
    void meet_bob()
    {
        ASSERT_TRUE(log_in(server, 1));
        ASSERT_TRUE(server.send(cw::user_joined(1, "me", 139700000, 35600000)));
        ASSERT_TRUE(server.send(cw::user_joined(7, "bob", 2352200, 48856600)));
        ASSERT_TRUE(tick_until([] { return people_count() == 2; }));
    }
    // Returns once the text has reached the incoming queue, not merely the client. A text first
    // flies across the globe and is queued on landing, so the loop both ticks the session and
    // draws frames, up to 100 times 20 frames. The final check fails when nothing landed and also
    // when the text was queued twice.
    void receive(const char *text)
    {
        ASSERT_TRUE(server.send(cw::text_from(7, text)));
        int before = incoming_length();
        ASSERT_TRUE(tick_until([] { return session_user_count() == 2; }));
        for (int i = 0; i < 100 && incoming_length() == before; i++) {
            session_tick();
            draw_frames(20);
        }
        ASSERT_EQ(incoming_length(), before + 1);
    }
    // Looks the conversation up by kind and nickname, not by user id, so it still finds bob after
    // he comes back as user 9. The result is nullptr while no conversation with him exists.
    Conversation *bob()
    {
        return conversation_find(HISTORY_KIND_PERSON, "bob");
    }
    cw::TestServer server;
    std::string history;
};

TEST_F(Conversations, BothWaysInOrderAndReadByOpening)
{
    meet_bob();
    receive("hello");
    receive("are you there");
    ASSERT_NE(bob(), nullptr);
    EXPECT_EQ(bob()->unread, 2);
    EXPECT_EQ(people_window_unread(people_find(7)), 2);
    EXPECT_EQ(incoming_count(), 2);

    // Opening is what reads: the unread count drops from 2 to 0 and both texts leave the Incoming
    // queue in the same call.
    Conversation *c = conversation_open(HISTORY_KIND_PERSON, "bob");
    EXPECT_EQ(c->unread, 0);
    EXPECT_EQ(incoming_length(), 0);
    EXPECT_EQ(incoming_count(), 0);
    EXPECT_GE(shell.incoming_grays, 1);

    snprintf(c->field, sizeof c->field, "yes, here");
    ASSERT_TRUE(conversation_send(c));
    // An accepted text leaves the field empty; AFailedSendKeepsTheTextWithTheReason shows the
    // opposite outcome.
    EXPECT_STREQ(c->field, "");
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_SEND_TEXT).size() == 1; }));
    // The recorded message holds more than the text, so the text is searched for inside it.
    EXPECT_NE(server.of(PROTOCOL_ID_SEND_TEXT)[0].find("yes, here"), std::string::npos);
    ASSERT_EQ(c->texts.size(), 3u);
    EXPECT_EQ(c->texts[0].text, "hello");
    EXPECT_EQ(c->texts[1].text, "are you there");
    EXPECT_EQ(c->texts[2].text, "yes, here");
    EXPECT_EQ(c->texts[2].outgoing, 1);
}

TEST_F(Conversations, TheIncomingDialogReadsTheOldestText)
{
    meet_bob();
    receive("one");
    receive("two");
    // One command reads one text, the oldest: of the two unread, texts[0] becomes read and
    // texts[1] keeps the count at 1.
    incoming_command();
    EXPECT_EQ(bob()->unread, 1);
    EXPECT_EQ(bob()->texts[0].read, 1);
    EXPECT_EQ(bob()->texts[1].read, 0);
    EXPECT_EQ(incoming_count(), 1);
}

TEST_F(Conversations, UnreadTextsStayUnreadAcrossARestart)
{
    meet_bob();
    receive("read before");
    conversation_open(HISTORY_KIND_PERSON, "bob");
    receive("unread before");
    // Adding a text of one's own must not mark bob's earlier text as read, which the unread count
    // of 1 after the restart confirms.
    conversation_sent(7, "mine");
    conversations_stop();
    // The queue lives apart from the conversations. Emptying it here means that the item found
    // after the restart can only have come from the history file.
    incoming_free_all();

    conversations_start(history.c_str(), "127.0.0.1", server.port);
    ASSERT_NE(bob(), nullptr);
    ASSERT_EQ(bob()->texts.size(), 3u);
    EXPECT_EQ(bob()->texts[0].text, "read before");
    EXPECT_EQ(bob()->texts[2].text, "mine");
    EXPECT_EQ(bob()->unread, 1);
    ASSERT_EQ(incoming_length(), 1); // the Incoming item reaches it again
    EXPECT_STREQ(incoming_first()->text, "unread before");
    EXPECT_EQ(incoming_first()->sender_id, 0u); // his old id may be someone else's now
    EXPECT_EQ(incoming_count(), 1);
    // Bob, back under another id: the Incoming dialog replies to him and reads the text.
    ASSERT_TRUE(server.send(cw::user_left(7)));
    ASSERT_TRUE(server.send(cw::user_joined(9, "bob", 0, 0)));
    // Waits for both changes, so that only id 9 can be bob when the dialog looks for him.
    ASSERT_TRUE(tick_until([] { return people_find(9) != nullptr && !people_find(7); }));
    // The restored item carries sender id 0, so the dialog has to find the addressee by nickname,
    // which leads it to user 9.
    incoming_command();
    ASSERT_NE(message_dialog_first(), nullptr);
    EXPECT_EQ(message_dialog_first()->user_id, 9u);
    EXPECT_EQ(bob()->unread, 0);

    // Another server's history is apart.
    conversations_start(history.c_str(), "127.0.0.1", server.port + 1);
    // The history is kept by host and port: the same file opened for the next port number knows no
    // bob.
    EXPECT_EQ(bob(), nullptr);
}

TEST_F(Conversations, AFailedSendKeepsTheTextWithTheReason)
{
    struct Case {
        const char *name;
        bool logged_out; // else bob left
        const char *problem;
    };
    const Case cases[] = {
        {"he left", false, "Not sent: bob is not logged in."},
        {"the connection is gone", true, "Not sent: not logged in to the server."},
    };
    meet_bob();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Conversation *c = conversation_open(HISTORY_KIND_PERSON, "bob");
        // The second round puts bob back into the people list after the logout. Without that his
        // absence could explain the failure too, and the test could not tell that the lost login
        // is the reason given.
        if (k.logged_out) {
            session_logout();
            people_joined(7, "bob", 3, 0.0f, 0.0f, 1, 2, 3, 0); // as if the list were late
        } else {
            people_left(7);
        }
        snprintf(c->field, sizeof c->field, "still here?");
        EXPECT_FALSE(conversation_send(c));
        EXPECT_STREQ(c->problem, k.problem);
        EXPECT_STREQ(c->field, "still here?");
        // Both rounds use the same conversation, so a refused text stored in the first would also
        // show up in the second.
        EXPECT_TRUE(c->texts.empty());
    }
}

TEST_F(Conversations, APickLightsTheMarkerForAFewSecondsAndEnterOpensTheConversation)
{
    meet_bob();
    // The time is handed in, so nothing here waits: picked at 100, the marker is still lit half a
    // second before PEOPLE_HIGHLIGHT_SECONDS have passed and goes dark exactly when they have.
    people_window_pick(7, 100.0);
    const UserPoint *u = user_point_data(user_point_find(7));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->highlighted, 1);
    EXPECT_EQ(people_window()->selected, 7u);
    people_window_tick(100.0 + PEOPLE_HIGHLIGHT_SECONDS - 0.5);
    EXPECT_EQ(u->highlighted, 1);
    people_window_tick(100.0 + PEOPLE_HIGHLIGHT_SECONDS);
    EXPECT_EQ(u->highlighted, 0);
    people_window_activate(7);
    ASSERT_NE(bob(), nullptr);
    EXPECT_EQ(bob()->shown, 1);
}

TEST_F(Conversations, ClearHistoryAndTheSettingThatKeepsNone)
{
    meet_bob();
    receive("to be forgotten");
    conversations_clear_history();
    // The conversation itself survives the clearing, only without texts. It is gone after the next
    // start, because the file holds nothing to rebuild it from.
    EXPECT_TRUE(bob()->texts.empty());
    EXPECT_EQ(bob()->unread, 0);
    EXPECT_EQ(history_store_count(), 0);
    conversations_start(history.c_str(), "127.0.0.1", server.port);
    EXPECT_EQ(conversations_count(), 0);

    std::string data = log_folder() + "/data/parvela";
    EXPECT_EQ(conversations_history_path(data), data + "/" + HISTORY_FILE_NAME);
    setting_set_number(Setting::history, 0);
    EXPECT_EQ(conversations_history_path(data), "");
}

TEST_F(Conversations, ServerTextsAndTimes)
{
    meet_bob();
    ASSERT_TRUE(server.send(cw::system_text("maintenance at noon", 255, 255, 0)));
    ASSERT_TRUE(tick_until([] {
        return conversation_find(HISTORY_KIND_SERVER, SERVER_CONVERSATION_NAME) != nullptr;
    }));
    Conversation *s = conversation_find(HISTORY_KIND_SERVER, SERVER_CONVERSATION_NAME);
    EXPECT_EQ(s->texts[0].text, "maintenance at noon");
    // Server texts are not counted as unread and do not reach the Incoming count, unlike texts
    // from people.
    EXPECT_EQ(s->unread, 0);
    EXPECT_EQ(incoming_count(), 0);

    // The texts show local time, so the zone is forced to UTC; tzset makes the C library take up
    // the change.
    setenv("TZ", "UTC", 1);
    tzset();
    char when[CONVERSATION_TIME_SIZE];
    // One hour before 08:00 is still the same day, so only the time is shown. The next call goes
    // back 86400 seconds, to the day before, and gets the date as well.
    conversation_time_text(fixed_now() - 3600, fixed_now(), when, (int)sizeof when);
    EXPECT_STREQ(when, "07:00");
    conversation_time_text(fixed_now() - 86400, fixed_now(), when, (int)sizeof when);
    EXPECT_STREQ(when, "2027-01-14 08:00");
    // The environment belongs to the whole process, so the forced zone is taken out again.
    unsetenv("TZ");
    tzset();
}

} // namespace
