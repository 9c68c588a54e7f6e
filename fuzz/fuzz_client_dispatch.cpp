// Fuzzes the client's receive dispatcher with what a hostile server may send: the input is a
// run of records, each a 16-bit big-endian length and that many payload bytes (the last one
// cut by the input's end), handed to the dispatcher as the engine hands them, then two frames
// drawn so that the markers, flights and lines the records made are stepped and drawn. The
// dispatcher must answer every record with 0 or -1. Each input starts from a fresh session
// and an empty scene with the earth.
#include "base/settings.h"
#include "client/client_hooks.h"
#include "client/incoming_queue.h"
#include "client/message_arrival.h"
#include "client/message_dialogs.h"
#include "client/message_log.h"
#include "client/receive_dispatcher.h"
#include "client/session.h"
#include "fuzz/fuzz_checks.h"
#include "scene/frame.h"
#include "scene/message_flight.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"

#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace
{

RenderDevice *device = nullptr;
std::string folder;
int64_t seconds = 1000000;

int64_t now_seconds()
{
    return seconds;
}

int32_t tick_ms()
{
    return int32_t(seconds * 1000 % 0x7FFFFFFF);
}

void local_time(struct tm *out)
{
    *out = {};
    out->tm_year = 102;
    out->tm_mday = 15;
}

int windowed()
{
    return 1;
}

// The day's message log grows with every TextFrom; it goes at the end.
void remove_folder()
{
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') unlink((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(folder.c_str());
}

void set_up()
{
    qel_settings.log_level = -1;
    settings_reset_defaults();
    static const ClientHooks hooks = {.message_box = [](const char *) {},
                                      .open_config_sheet = [] {},
                                      .refresh_menu = [] {},
                                      .set_window_title = [](const char *) {},
                                      .incoming_menu_gray = [] {},
                                      .incoming_menu_enable = [] {},
                                      .application_mode = windowed,
                                      .saver_mode = nullptr,
                                      .message_landed = nullptr};
    client_hooks_install(&hooks);
    message_flight_set_arrival(message_flight_arrived);
    device = render_device_create_null(640, 480);
    check(device != nullptr);
    text_lines_init(480);
    check(message_dialogs_create() == 1);
    char name[] = "/tmp/parvela-fuzz-client-XXXXXX";
    check(mkdtemp(name) != nullptr);
    folder = name;
    atexit(remove_folder);
    message_log_set_folder(folder.c_str());
    message_log_set_local_time(local_time);
    static const SessionClock clock = {now_seconds, tick_ms};
    session_set_clock(&clock);
}

void fresh_world()
{
    scene_free_all();
    check(scene_object_create(0, 0, "earth") != nullptr);
    incoming_free_all();
    incoming_queue_init();
    check(session_start_network() == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    fresh_world();
    for (size_t at = 0; at + 2 <= size;) {
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        int rc = receive_dispatcher(nullptr, 0, data + at, int(length));
        check(rc == 0 || rc == -1);
        at += length;
        seconds++;
    }
    scene_update_all();
    for (int i = 0; i < 2; i++)
        draw_frame(device);
    session_stop_network();
    return 0;
}
