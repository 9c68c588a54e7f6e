// One run of the real client session against a test server of our own on 127.0.0.1: the
// server is a listening context of the engine, written here; the client is the session, the
// dispatcher, the handlers, the flights, the queue, the dialogs and the message log as the
// program uses them. The run writes what the client sent and the log it wrote to a dump file.
#include "tests/support/wire_bytes.h"
#include "tests/unit/client/client_world.h"

#include "client/incoming_queue.h"
#include "client/message_dialogs.h"
#include "client/session.h"

#include "app/menu_state.h"
#include "base/web_site.h"
#include "resources/resource_ids.h"

#include "scene/message_flight.h"
#include "scene/scene_list.h"
#include "scene/user_point.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{

std::string hex(const std::string &bytes)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(two, sizeof two, "%02x", (unsigned char)bytes[i]);
        out += two;
        if (i + 1 < bytes.size()) out += ' ';
    }
    return out;
}

// The record as it crossed the socket: the 2-byte big-endian length, then the payload.
std::string on_the_wire(const std::string &payload)
{
    return wire::framed(payload);
}

int flights(int carries_message)
{
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (strncmp(o->name, "msg_", 4) == 0 && !o->remove_mark)
            n += static_cast<MessageFlight *>(o->data)->carries_message == carries_message;
    return n;
}

int markers()
{
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        n += user_point_data(o) != nullptr && !o->remove_mark;
    return n;
}

class ClientRun : public cw::ClientWorld
{
  protected:
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        session_stop_network();
        server.stop();
        cw::ClientWorld::TearDown();
    }
    // Sends records and ticks until the client has taken them (one record per heartbeat).
    bool deliver(const std::vector<cw::Rec> &records, const std::function<bool()> &done)
    {
        for (const cw::Rec &r : records)
            if (!server.send(r)) return false;
        return tick_until(done);
    }
    bool wait_for_login(size_t logins)
    {
        return tick_until([&] { return server.of(PROTOCOL_ID_LOGIN).size() == logins; });
    }
    cw::TestServer server;
};

TEST_F(ClientRun, LoginUsersTextsNoticesAndAReconnection)
{
    std::string dump;
    use_server(server, "tester");
    session_login_request();
    ASSERT_TRUE(wait_for_login(1));
    const std::string check = server.of(PROTOCOL_ID_VERSION_CHECK).at(0);
    const std::string login = server.of(PROTOCOL_ID_LOGIN).at(0);
    dump += "VersionCheck on the wire: " + hex(on_the_wire(check)) + "\n";
    dump += "Login on the wire:        " + hex(on_the_wire(login)) + "\n";
    EXPECT_EQ(check.size(), 20u); // id, version, stamp, tick count, 1000
    EXPECT_EQ(hex(login), "00 00 00 0a 06 74 65 73 74 65 72 08 53 a7 20 02 1f 36 80 ff ff ff");

    ASSERT_TRUE(
        deliver({cw::login_result(0, 42)}, [] { return session_state() == SESSION_LOGGED_IN; }));
    session_refresh_title();
    EXPECT_EQ(shell.titles.back(), "Parvela -login- user:0 incoming:0");

    // The user list: the own marker and two others.
    ASSERT_TRUE(deliver({cw::user_joined(42, "tester", 139700000, 35600000),
                         cw::user_joined(7, "alice", -73985000, 40748000, 255, 0, 0),
                         cw::user_joined(8, "bob", 2352000, 48856000, 0, 0, 255)},
                        [] { return session_user_count() == 3; }));
    EXPECT_EQ(markers(), 3);

    // A text for us: logged at once, then it flies and lands in the queue.
    ASSERT_TRUE(deliver({cw::text_from(7, "hello from alice")}, [] { return flights(1) == 1; }));
    draw_frames(400);
    EXPECT_EQ(flights(1), 0);
    ASSERT_EQ(incoming_count(), 1);
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 0);
    session_refresh_title();
    EXPECT_EQ(shell.titles.back(), "Parvela -login- user:3 incoming:1");

    // A text between two others, a system line, an old version.
    ASSERT_TRUE(deliver({cw::third_party(7, 8)}, [] { return flights(0) == 1; }));
    ASSERT_TRUE(deliver({cw::system_text("server restarts at noon", 0, 255, 0)},
                        [&] { return text_lines_seen().size() == 1; }));
    ASSERT_TRUE(deliver({cw::version_reply(10000, PROTOCOL_STAMP)},
                        [&] { return text_lines_seen().size() == 4; }));
    auto lines = text_lines_seen();
    EXPECT_EQ(lines[0].text, "server restarts at noon");
    EXPECT_EQ(lines[0].g, 255);
    EXPECT_EQ(lines[1].text, "This client version is old.");
    EXPECT_EQ(lines[2].text, "Please get the newset version from Parvela Web Site.");
    EXPECT_EQ(lines[3].text, web_site_address());
    for (int i = 1; i < 4; i++)
        EXPECT_TRUE(lines[i].r == 255 && lines[i].g == 255 && lines[i].b == 0);

    // The message opened and answered through its dialog.
    incoming_command();
    MessageDialog *d = message_dialog_first();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->received, "hello from alice");
    EXPECT_STREQ(d->nickname, "alice");
    snprintf(d->text, sizeof d->text, "hi alice");
    message_dialog_send(d);
    ASSERT_TRUE(tick_until([&] { return server.of(PROTOCOL_ID_SEND_TEXT).size() == 1; }));
    EXPECT_EQ(server.of(PROTOCOL_ID_SEND_TEXT)[0],
              std::string("\0\0\0\x10\0\0\0\x07\x08hi alice", 17));
    EXPECT_EQ(menu_item_grayed(main_menu_state(), IDM_INCOMING), 1);

    // A text from someone without a marker is logged, nothing more.
    ASSERT_TRUE(deliver({cw::text_from(99, "from nowhere")}, [&] {
        return read_log("msg_20020115.txt").find("nowhere") != std::string::npos;
    }));
    draw_frames(50);
    EXPECT_EQ(incoming_count(), 0);

    // The server drops us: "Network down!", then a new attempt and a new login by itself.
    conn_t c = server.last();
    qel_conn_close(c.conn, c.serial);
    ASSERT_TRUE(tick_until([] { return session_state() != SESSION_LOGGED_IN; }));
    ASSERT_TRUE(wait_for_login(2));
    ASSERT_TRUE(
        deliver({cw::login_result(0, 43)}, [] { return session_state() == SESSION_LOGGED_IN; }));
    EXPECT_EQ(session_own_user_id(), 43u);
    EXPECT_EQ(session_user_count(), 0); // counted again as the server announces them
    ASSERT_TRUE(deliver({cw::user_joined(43, "tester", 139700000, 35600000),
                         cw::user_joined(7, "alice", -73985000, 40748000)},
                        [] { return session_user_count() == 2; }));
    draw_frames(1);
    EXPECT_EQ(markers(), 2); // bob left while we were away: his marker went with the old session

    // Records cut short are dropped and the connection goes on.
    cw::Rec cut = cw::Rec().i4(PROTOCOL_ID_USER_JOINED).i4(9).raw({20, 'e', 'v'});
    ASSERT_TRUE(deliver({cw::Rec().raw({0, 0, 1}), cut, cw::system_text("still here", 1, 2, 3)},
                        [&] { return text_lines_seen().back().text == "still here"; }));
    EXPECT_EQ(server.closes.size(), 1u);

    // A hostile record ends the connection; the client stays whole and logs in again.
    cw::Rec hostile = cw::Rec()
                          .i4(PROTOCOL_ID_USER_JOINED)
                          .i4(9)
                          .str(std::string(33, 'x'))
                          .i4(0)
                          .i4(0)
                          .i4(0)
                          .i1(1)
                          .i1(2)
                          .i1(3);
    ASSERT_TRUE(deliver({hostile}, [&] { return server.closes.size() == 2; }));
    ASSERT_TRUE(wait_for_login(3));
    EXPECT_EQ(user_point_find(9), nullptr);

    const std::string log = read_log("msg_20020115.txt");
    dump += "msg_20020115.txt:\n" + log;
    std::ofstream(CLIENT_RUN_DUMP) << dump;
    printf("%s", dump.c_str());
    EXPECT_EQ(log, "2002/1/15 9:5:3 from 7 (lo:-73.985001 la:40.748001)\nhello from alice\n\n"
                   "2002/1/15 9:5:3 from 99 \nfrom nowhere\n\n");
}

} // namespace
