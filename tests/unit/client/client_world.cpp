// The client's test world.
#include "tests/unit/client/client_world.h"
#include "tests/support/wire_bytes.h"

#include "client/client_hooks.h"
#include "client/conversations.h"
#include "client/incoming_queue.h"
#include "client/message_arrival.h"
#include "client/message_dialogs.h"
#include "client/message_log.h"
#include "client/people_list.h"
#include "client/receive_dispatcher.h"
#include "client/session.h"

#include "app/commands.h"
#include "app/menu_state.h"
#include "base/settings.h"
#include "resources/resource_ids.h"

#include "scene/message_flight.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace cw
{

namespace
{

// Sets up a client for each test and runs it against a listening engine context in the same
// process. The clock functions and server callbacks get no pointer to the test, so they share
// file-level state: the fake times, and current_server, which TestServer::start sets and the
// callbacks read. A test builds payloads with Rec and either hands them to dispatch or sends them
// through TestServer::send over a real connection. For the second way, tick_until runs
// session_tick until the expected effect shows.
int64_t fake_seconds = 1000000;
struct tm fake_local = {};
TestServer *current_server = nullptr;
RenderDevice *device = nullptr;

int64_t fake_now()
{
    return fake_seconds;
}

// Milliseconds from the same fake seconds, kept within a non-negative int32_t by the modulo. The
// starting 1000000 s gives 1000000000; at 2147484 s the product 2147484000 has passed 0x7FFFFFFF
// and the tick starts again at 353.
int32_t fake_tick()
{
    return (int32_t)(fake_seconds * 1000 % 0x7FFFFFFF);
}

void fake_local_time(struct tm *out)
{
    *out = fake_local;
}

int server_record(qel_conn *, uint32_t, const unsigned char *payload, int length)
{
    // The length is passed explicitly so that zero bytes inside a payload are kept. With no
    // current server the record is dropped.
    if (current_server)
        current_server->received.emplace_back(reinterpret_cast<const char *>(payload),
                                              (size_t)length);
    return 0;
}

int server_accept(qel_conn *conn, uint32_t serial)
{
    if (!current_server) return 0;
    // A refused connection is only counted. It never enters accepted, so last() cannot return it,
    // and it gets no greeting.
    if (current_server->refuse_connections) {
        current_server->refused++;
        return -1;
    }
    current_server->accepted.push_back(conn_t{conn, serial});
    if (current_server->greet) {
        const Rec hello = system_text("welcome", 1, 2, 3);
        qel_protocol_write_bin16(conn, serial, hello.bytes.data(), (int)hello.bytes.size());
    }
    return 0;
}

void server_close(qel_conn *, uint32_t, int reason)
{
    if (current_server) current_server->closes.push_back(reason);
}

} // namespace

ShellRecord ClientWorld::shell;

Rec &Rec::i4(int32_t v)
{
    // The bytes go out in big-endian order, the order in which TestServer::of reads a command id
    // back.
    std::string be = wire::be32(v);
    bytes.insert(bytes.end(), be.begin(), be.end());
    return *this;
}

Rec &Rec::i1(int v)
{
    bytes.push_back((unsigned char)v);
    return *this;
}

Rec &Rec::str(const std::string &s)
{
    // The prefix is a single byte, so the size has to stay below 256 for a reader to find the end.
    // An empty string adds just a zero byte.
    bytes.push_back((unsigned char)s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
}

Rec &Rec::raw(const std::vector<unsigned char> &b)
{
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

Rec Rec::cut(size_t length) const
{
    Rec r;
    // The length is clamped to the payload. A login_result has three four-byte fields, 12 bytes:
    // cut(6) ends in the middle of the result, cut(20) returns all 12.
    r.bytes.assign(bytes.begin(), bytes.begin() + (long)std::min(length, bytes.size()));
    return r;
}

Rec version_reply(int32_t version, int32_t stamp)
{
    return Rec().i4(PROTOCOL_ID_VERSION_REPLY).i4(version).i4(stamp).i4(0);
}

Rec login_result(int32_t result, uint32_t user_id)
{
    return Rec().i4(PROTOCOL_ID_LOGIN_RESULT).i4(result).i4((int32_t)user_id);
}

Rec user_joined(uint32_t id, const std::string &nickname, int32_t lon, int32_t lat, int r, int g,
                int b)
{
    // The nickname makes the size vary: "ab" takes 3 bytes with its prefix, so the whole payload
    // is 4 + 4 + 3 + 4 + 4 + 4 + 3 = 26 bytes.
    return Rec()
        .i4(PROTOCOL_ID_USER_JOINED)
        .i4((int32_t)id)
        .str(nickname)
        .i4(lon)
        .i4(lat)
        .i4(0)
        .i1(r)
        .i1(g)
        .i1(b);
}

Rec user_left(uint32_t id)
{
    return Rec().i4(PROTOCOL_ID_USER_LEFT).i4((int32_t)id);
}

Rec text_from(uint32_t sender, const std::string &text)
{
    return Rec().i4(PROTOCOL_ID_TEXT_FROM).i4((int32_t)sender).str(text);
}

Rec third_party(uint32_t sender, uint32_t addressee)
{
    return Rec()
        .i4(PROTOCOL_ID_THIRD_PARTY_MESSAGE)
        .i4((int32_t)sender)
        .i4((int32_t)addressee)
        .i1(1)
        .i1(2)
        .i1(3);
}

Rec system_text(const std::string &text, int r, int g, int b)
{
    return Rec().i4(PROTOCOL_ID_SYSTEM_TEXT).str(text).i1(r).i1(g).i1(b);
}

namespace
{

tcpcontext *server_context(const char *host, int port, uint32_t flags)
{
    return qel_tcpcontext_create(1, host, port, 8, 65536, 65536, 300, flags, 0, 0, 0, 0);
}

} // namespace

bool TestServer::start_tls(const std::string &certificate, const std::string &key)
{
    // The context is made here with the TLS flag so that start() finds it and does not create a
    // plain one. The certificate and key are set before start() installs the parser and watchers.
    // After a failure the context remains for stop() to destroy.
    context = server_context(listen_host, listen_port, QEL_TLS);
    if (!context) return false;
    qel_tls_settings_t tls = {};
    tls.certificate_file = certificate.c_str();
    tls.key_file = key.c_str();
    if (qel_tcpcontext_set_tls(context, &tls) != 0) return false;
    return start();
}

bool TestServer::start()
{
    if (!context) context = server_context(listen_host, listen_port, 0);
    if (!context) return false;
    qel_tcpcontext_set_conn_parser(context, qel_protocol_parser_bin16, server_record);
    qel_tcpcontext_set_watchers(context, server_accept, server_close);
    qel_tcpcontext_set_parse_iterations(context, 16);
    // With listen_port 0 the kernel picks the port, so the real one is read back from the context.
    // use_server copies it into the client's settings, which means start() has to come first.
    port = qel_tcpcontext_local_port(context);
    // Callbacks report to the server started last; starting a second one takes them away from the
    // first.
    current_server = this;
    return port > 0;
}

void TestServer::stop()
{
    // The context is destroyed while current_server is still set, so a close reported during the
    // destruction is still recorded in closes.
    if (context) qel_tcpcontext_destroy(context);
    context = nullptr;
    // Stopping a server that another has since replaced must leave the newer one receiving
    // callbacks.
    if (current_server == this) current_server = nullptr;
}

conn_t TestServer::last() const
{
    return accepted.empty() ? conn_t{nullptr, 0} : accepted.back();
}

bool TestServer::send(const Rec &r)
{
    // The newest connection stays in accepted after it closes, so this can name a closed one. The
    // serial is passed along with the pointer to tell the engine which use of it is meant.
    conn_t c = last();
    return qel_protocol_write_bin16(c.conn, c.serial, r.bytes.data(), (int)r.bytes.size()) > 0;
}

std::vector<std::string> TestServer::of(int32_t id) const
{
    std::vector<std::string> out;
    for (const std::string &p : received) {
        // Too short to hold a command id.
        if (p.size() < 4) continue;
        // The bytes 00 00 01 02 give 258. Each char is made unsigned first, because a byte of 0x80
        // or more would otherwise be sign-extended where char is signed and spoil the higher bits.
        int32_t got =
            (int32_t)((uint32_t)(unsigned char)p[0] << 24 | (uint32_t)(unsigned char)p[1] << 16 |
                      (uint32_t)(unsigned char)p[2] << 8 | (unsigned char)p[3]);
        if (got == id) out.push_back(p);
    }
    return out;
}

void ClientWorld::SetUp()
{
    settings_reset_defaults();
    // The hooks are lambdas without captures, so they can reach only this static record. It is
    // cleared here to keep one test's calls out of the next.
    shell = ShellRecord{};
    // Static, so that the installed pointer stays valid after SetUp returns.
    static const ClientHooks hooks = {
        .message_box = [](const char *text) { shell.message_boxes.push_back(text); },
        .open_config_sheet = [] { shell.sheet_opens++; },
        .refresh_menu = command_refresh_menu,
        .set_window_title = [](const char *title) { shell.titles.push_back(title); },
        .incoming_menu_gray =
            [] {
                shell.incoming_grays++;
                menu_enable_item(IDM_INCOMING, 0);
            },
        .incoming_menu_enable =
            [] {
                shell.incoming_enables++;
                menu_enable_item(IDM_INCOMING, 1);
            },
        .application_mode = [] { return shell.application_mode; },
        .saver_mode = [] { return shell.saver_mode; },
        .message_landed =
            [](const char *nickname, const char *text) {
                shell.landed.push_back({nickname, text});
            },
    };
    client_hooks_install(&hooks);
    message_flight_set_arrival(message_flight_arrived);
    CommandHooks commands = {};
    commands.login_longitude = session_login_longitude;
    command_set_hooks(&commands);
    menu_state_load(main_menu_state(), IDR_MENU_MAIN);

    device = render_device_create_null(640, 480);
    scene_object_create(0, 0, "earth");
    text_lines_init(480);
    incoming_queue_init();
    conversations_stop();
    people_clear();
    // A failed ASSERT leaves SetUp at once and skips the test body, but GoogleTest still runs
    // TearDown, which then has to cope with a partly built world.
    ASSERT_TRUE(message_dialogs_create());

    temp = std::make_unique<TempFolder>("client");
    ASSERT_FALSE(temp->path().empty());
    folder = temp->path();
    message_log_set_folder(folder.c_str());
    local_time_set(2002, 1, 15, 9, 5, 3);
    message_log_set_local_time(fake_local_time);

    clock_set(1000000);
    // The fake clock is in place before the network starts, so the session does not begin on real
    // time.
    static const SessionClock clock = {fake_now, fake_tick};
    session_set_clock(&clock);
    ASSERT_TRUE(session_start_network());
}

void ClientWorld::TearDown()
{
    // The session stops first, while the dialogs, queue and scene that its messages may reach
    // still exist. The hooks are removed after those are gone, and the temporary folder is
    // released last, once the log no longer points to it.
    session_stop_network();
    message_dialogs_destroy();
    incoming_free_all();
    scene_free_all();
    text_lines_release();
    render_device_release(device);
    device = nullptr;
    message_flight_set_arrival(nullptr);
    client_hooks_install(nullptr);
    message_log_set_folder(nullptr);
    message_log_set_local_time(nullptr);
    session_set_clock(nullptr);
    temp.reset();
}

void ClientWorld::clock_set(int64_t seconds)
{
    fake_seconds = seconds;
}

void ClientWorld::clock_advance(int64_t seconds)
{
    // Both session clocks move together: one second here is also 1000 ticks. The log's local time
    // does not follow; local_time_set changes it.
    fake_seconds += seconds;
}

void ClientWorld::local_time_set(int year, int month, int day, int hour, int minute, int second)
{
    fake_local = {};
    // struct tm counts years from 1900 and months from 0, so January 2002 is stored as 102 and 0.
    // The weekday and day of the year stay 0.
    fake_local.tm_year = year - 1900;
    fake_local.tm_mon = month - 1;
    fake_local.tm_mday = day;
    fake_local.tm_hour = hour;
    fake_local.tm_min = minute;
    fake_local.tm_sec = second;
}

int ClientWorld::dispatch(const Rec &r)
{
    // Goes straight to the dispatcher with a null connection and serial 0, so no server or login
    // is needed.
    return receive_dispatcher(nullptr, 0, r.bytes.data(), (int)r.bytes.size());
}

void ClientWorld::draw_frames(int n)
{
    for (int i = 0; i < n; i++) {
        // The mark is checked as each object is reached, so one marked by an earlier on_draw in
        // the same pass is skipped too.
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (o->on_draw && !o->remove_mark) o->on_draw(o);
        scene_update_all();
    }
}

bool ClientWorld::tick_until(const std::function<bool()> &condition, int max_ticks)
{
    // Real time, because the fake clock stands still unless a test moves it and could never end
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < max_ticks; i++) {
        if (condition()) return true;
        session_tick();
        if (std::chrono::steady_clock::now() > deadline) break;
        // The first 51 ticks run without a pause. All 5000 then include 4949 pauses of 200
        // microseconds, about one second in total.
        if (i > 50) usleep(200); // a loopback round trip may need the kernel a moment
    }
    // Checked once more, so that the effect of the last tick counts.
    return condition();
}

void ClientWorld::use_server(const TestServer &s, const char *nickname)
{
    setting_set_text(Setting::host, "127.0.0.1");
    setting_set_number(Setting::port, s.port);
    setting_set_text(Setting::nickname, nickname);
    setting_set_number(Setting::longitude, 139700000);
    setting_set_number(Setting::latitude, 35600000);
}

bool ClientWorld::log_in(TestServer &s, uint32_t own_id)
{
    use_server(s);
    session_login_request();
    // Exactly one login is expected, so the server must not have recorded an earlier one. The
    // result is sent only after the login has arrived, on the connection that is then the newest.
    if (!tick_until([&] { return s.of(PROTOCOL_ID_LOGIN).size() == 1; })) return false;
    if (!s.send(login_result(0, own_id))) return false;
    return tick_until([] { return session_state() == SESSION_LOGGED_IN; });
}

std::vector<TextLineSeen> ClientWorld::text_lines_seen() const
{
    std::vector<TextLineSeen> out;
    for (const TextLine *l = text_lines()->head; l; l = l->next)
        out.push_back({l->text, l->r, l->g, l->b});
    return out;
}

std::string ClientWorld::unwritable_folder() const
{
    // An ordinary file in the parent's place makes the path fail even for root, whom permission
    // bits would not stop.
    std::string blocker = folder + "/blocked";
    if (FILE *f = fopen(blocker.c_str(), "w")) fclose(f);
    return blocker + "/gone";
}

std::string ClientWorld::read_log(const std::string &name) const
{
    // Binary mode keeps line endings as written. A file that does not exist reads as an empty
    // string, the same as an empty log.
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace cw
