// The client's receive side: records per second through the real receive dispatcher and its
// handlers (markers, flights, the message log) beside the decoding alone, measured in the same
// run; then 1000 and 10,000 users arriving at once over 127.0.0.1 through the real session:
// the passes until every user shows (the seconds they take at 30 passes a second), the longest
// pass, and for a list that shows within ten seconds, the same with the passes paced at 30 a
// second on the wall clock.
#include "client/client_hooks.h"
#include "client/incoming_queue.h"
#include "client/message_arrival.h"
#include "client/message_log.h"
#include "client/receive_dispatcher.h"
#include "client/session.h"
#include "protocol/messages.h"

#include "base/settings.h"

#include "scene/message_flight.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"
#include "scene/user_point.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Record = std::vector<unsigned char>;

constexpr int USERS = 1000;
constexpr int BURST_USERS[] = {1000, 10000};
constexpr int PASSES_PER_SECOND = 30;
constexpr double PASS_SECONDS = 1.0 / PASSES_PER_SECOND;
// Lies outside the joined ids 1 to 1000, so the own marker never shares an id with a user from the
// burst or the fill.
constexpr uint32_t OWN_ID = 5000;

// Appends v most significant byte first; 5000 becomes the bytes 0, 0, 19, 136. The cast to
// unsigned keeps the shifts well defined for negative coordinates.
void i4(Record &r, int32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        r.push_back((unsigned char)((uint32_t)v >> shift));
}

// The length goes out in one byte, so s must stay within 255 bytes; a longer string would carry a
// length that does not match its bytes.
void str(Record &r, const std::string &s)
{
    r.push_back((unsigned char)s.size());
    r.insert(r.end(), s.begin(), s.end());
}

Record user_joined(uint32_t id)
{
    Record r;
    i4(r, PROTOCOL_ID_USER_JOINED);
    i4(r, (int32_t)id);
    str(r, "user" + std::to_string(id));
    // Spreads the users by id without a random source, so each run places them alike. The
    // remainder is converted to signed before the offset is subtracted, which lets it go negative:
    // id 1000 gives 7919000 - 180000000 = -172081000 here and 104729000 - 85000000 = 19729000 on
    // the next line.
    i4(r, (int32_t)((id * 7919) % 360000000) - 180000000);
    i4(r, (int32_t)((id * 104729) % 170000000) - 85000000);
    i4(r, 0);
    r.insert(r.end(), {200, 100, 50});
    return r;
}

Record user_left(uint32_t id)
{
    Record r;
    i4(r, PROTOCOL_ID_USER_LEFT);
    i4(r, (int32_t)id);
    return r;
}

Record text_from(uint32_t sender)
{
    Record r;
    i4(r, PROTOCOL_ID_TEXT_FROM);
    i4(r, (int32_t)sender);
    str(r, "Greetings from somewhere. How is the weather where you are?");
    return r;
}

Record login_result()
{
    Record r;
    i4(r, PROTOCOL_ID_LOGIN_RESULT);
    i4(r, 0);
    i4(r, (int32_t)OWN_ID);
    return r;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records per second of fn over the records, repeated until at least min_seconds passed.
template <typename Fn> double rate(const std::vector<Record> &records, double min_seconds, Fn fn)
{
    long done = 0;
    auto start = Clock::now();
    // The clock is read once per pass over the records, not once per record, which keeps its cost
    // out of the figure. The last pass may run beyond min_seconds; its records count, and the
    // division uses the time that really passed.
    do {
        for (const Record &r : records)
            fn(r);
        done += (long)records.size();
    } while (seconds_since(start) < min_seconds);
    return (double)done / seconds_since(start);
}

// Runs the handlers with no connection behind them: null and 0 stand before the record, and the
// bytes come straight from memory, so no socket time enters the rates.
int dispatch(const Record &r)
{
    return receive_dispatcher(nullptr, 0, r.data(), (int)r.size());
}

void decode_only(const Record &r)
{
    // One message object serves every call, so the baseline pays for decoding and not for setting
    // up a ServerMessage each time.
    static ServerMessage m;
    protocol_decode_server_message(r.data(), (int)r.size(), &m);
}

// Flights and markers go at the next update pass.
void clear_globe_flights()
{
    // The walk only sets marks; removal waits for scene_update_all(), so the list is not changed
    // while o->next is still being followed.
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (strncmp(o->name, "msg_", 4) == 0) o->remove_mark = 1;
    scene_update_all();
}

// The order of the measurements matters. The decoding rate comes first because the later ratios
// divide by it, the join and leave pairs need a globe without users, and the text measurements
// need the markers that the single fill leaves behind.
void dispatch_rates(const char *log_folder)
{
    std::vector<Record> joins, join_leave, texts_known, texts_unknown;
    for (uint32_t id = 1; id <= USERS; id++) {
        joins.push_back(user_joined(id));
        // Each join is followed at once by the leave of the same id, so a pass ends with the users
        // it added gone again and can be repeated any number of times.
        join_leave.push_back(user_joined(id));
        join_leave.push_back(user_left(id));
        texts_known.push_back(text_from(id));
        // Senders 100001 to 101000 match none of the joined ids, so these texts find no marker.
        texts_unknown.push_back(text_from(100000 + id));
    }
    std::vector<Record> all = join_leave;
    all.insert(all.end(), texts_known.begin(), texts_known.end());

    double decode = rate(all, 0.5, decode_only);
    printf("decode alone (baseline)                  %10.0f records/s\n", decode);

    double join_leave_rate = rate(join_leave, 0.5, dispatch);
    // A ratio of rates is the inverse ratio of times: decoding at 2000000 records/s against 500000
    // here prints 4.0x.
    printf("UserJoined/UserLeft pairs, empty globe   %10.0f records/s  (%.1fx the decode time)\n",
           join_leave_rate, decode / join_leave_rate);

    // Timed as one pass and not through rate(), since a second pass would bring ids that are
    // already on the globe.
    auto start = Clock::now();
    for (const Record &r : joins)
        dispatch(r);
    double fill = seconds_since(start);
    printf("1000 UserJoined onto the globe           %10.0f records/s  (%.2f ms for all)\n",
           USERS / fill, fill * 1000);
    // Adds the own user as marker 1001, after the clock of the fill has been read.
    dispatch(user_joined(OWN_ID));

    message_log_set_folder(log_folder);
    double unknown = rate(texts_unknown, 0.5, dispatch);
    printf("TextFrom, sender without marker (log)    %10.0f records/s  (%.1fx)\n", unknown,
           decode / unknown);
    long flights = 0;
    auto t0 = Clock::now();
    do {
        for (const Record &r : texts_known)
            dispatch(r);
        flights += USERS;
        // Clearing sits inside the timed loop, so its cost is part of the rate. Without it the
        // flights of each pass would stay in the scene and the next passes would run over an ever
        // longer list.
        clear_globe_flights();
    } while (seconds_since(t0) < 0.5);
    double known = (double)flights / seconds_since(t0);
    printf("TextFrom among 1001 markers (log+flight) %10.0f records/s  (%.1fx)\n", known,
           decode / known);
    message_log_set_folder("/dev/null/none"); // the open fails: the handler cost without the file
    double no_file = rate(texts_known, 0.3, dispatch);
    clear_globe_flights();
    printf("  the same with the log file unopenable  %10.0f records/s\n", no_file);
}

// ---- The burst over 127.0.0.1 -------------------------------------------------------------

tcpcontext *server = nullptr;
conn_t server_conn = {nullptr, 0};
bool logged_in = false;
int burst_users = USERS;

int server_record(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    if (length >= 4 && payload[3] == PROTOCOL_ID_LOGIN && !logged_in) {
        logged_in = true;
        Record r = login_result();
        qel_protocol_write_bin16(conn, serial, r.data(), (int)r.size());
        for (uint32_t id = 1; id <= (uint32_t)burst_users; id++) {
            Record j = user_joined(id);
            if (qel_protocol_write_bin16(conn, serial, j.data(), (int)j.size()) < 0) {
                fprintf(stderr, "bench_protocol: the server's send buffer is full at %u\n", id);
                break;
            }
        }
    }
    return 0;
}

int server_accept(qel_conn *conn, uint32_t serial)
{
    server_conn = {conn, serial};
    return 0;
}

struct BurstResult {
    long passes;
    double longest_pass, busy, wall; // seconds
    int32_t users;
};

// A logged-in session on a fresh server that queues users UserJoined at once; then passes
// (session tick and update pass) until every user shows, paced at 30 a second when asked.
BurstResult run_burst(int users, bool paced)
{
    burst_users = users;
    logged_in = false;
    scene_free_all();
    scene_object_create(0, 0, "earth");
    session_start_network();
    server = qel_tcpcontext_create(1, "127.0.0.1", 0, 4, 65536, 1 << 20, 300, 0, 0, 0, 0, 0);
    qel_tcpcontext_set_conn_parser(server, qel_protocol_parser_bin16, server_record);
    qel_tcpcontext_set_watchers(server, server_accept, nullptr);
    setting_set_text(Setting::host, "127.0.0.1");
    setting_set_number(Setting::port, qel_tcpcontext_local_port(server));
    setting_set_text(Setting::nickname, "bench");
    setting_set_number(Setting::longitude, 0);
    setting_set_number(Setting::latitude, 0);
    session_login_request();

    auto deadline = Clock::now() + std::chrono::seconds(20);
    // Until the server has queued the list; the passes count from there.
    while (!logged_in && Clock::now() < deadline)
        session_tick();
    BurstResult r = {0, 0.0, 0.0, 0.0, 0};
    auto start = Clock::now();
    auto next = start;
    while (session_user_count() < users && Clock::now() < deadline + std::chrono::seconds(30)) {
        auto t = Clock::now();
        session_tick();
        scene_update_all();
        double pass = seconds_since(t);
        r.busy += pass;
        r.longest_pass = pass > r.longest_pass ? pass : r.longest_pass;
        r.passes++;
        if (paced) {
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(PASS_SECONDS));
            std::this_thread::sleep_until(next);
        }
    }
    r.wall = seconds_since(start);
    r.users = session_user_count();
    session_stop_network();
    qel_tcpcontext_destroy(server);
    return r;
}

void burst(int users)
{
    BurstResult r = run_burst(users, false);
    printf("\nburst: %d UserJoined queued at once by the server over 127.0.0.1\n", users);
    printf("  markers on the globe                   %10d\n", r.users);
    // Unpaced, a pass comes as soon as the last one ends, often before the socket has more:
    // the count says how the records were spread, not how long a user waits.
    printf("  passes unpaced until the last one      %10ld  (%.1f records per pass)\n", r.passes,
           r.passes ? (double)r.users / r.passes : 0.0);
    printf("  session tick and update, per pass      %10.1f us mean, %.1f us longest (%.1f%% of a "
           "33.3 ms pass)\n",
           r.passes ? r.busy / r.passes * 1e6 : 0.0, r.longest_pass * 1e6,
           r.longest_pass / PASS_SECONDS * 100);
    // What the user sees: the program's own pace of 30 passes a second.
    BurstResult p = run_burst(users, true);
    bool goal = users < 10000 || (p.users == users && p.wall < 1.0);
    printf("  paced at 30 passes per second          %10.3f s on the wall clock until every user "
           "shows, %ld passes, longest %.1f us\n",
           p.wall, p.passes, p.longest_pass * 1e6);
    if (users >= 10000)
        printf("  goal for 10000: every user shows in under 1 s at 30 passes a second, the longest "
               "pass under 33.3 ms: %s\n",
               goal && p.longest_pass < PASS_SECONDS ? "met" : "NOT met");
}

int one()
{
    return 1;
}

} // namespace

int main()
{
    qel_initialize();
    settings_reset_defaults();
    ClientHooks hooks = {};
    hooks.application_mode = one;
    client_hooks_install(&hooks);
    message_flight_set_arrival(message_flight_arrived);
    RenderDevice *d = render_device_create_null(640, 480);
    scene_object_create(0, 0, "earth");
    text_lines_init(480);
    incoming_queue_init();
    TempFolder folder("bench");
    if (folder.path().empty()) return 1;

    printf("client receive path, %d users, texts of 59 bytes\n\n", USERS);
    dispatch_rates(folder.path().c_str());
    for (int users : BURST_USERS)
        burst(users);

    scene_free_all();
    text_lines_release();
    render_device_release(d);
    return 0;
}
