// The calls behind StartLoader, Loading and Initialise: the scene's, the route graph's and the
// session's functions, called directly.
#include "app/phase_steps.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/demo_flights.h"
#include "app/message_box.h"
#include "base/debug_text.h"
#include "base/settings.h"

#include "client/session.h"
#include "route/route_file.h"
#include "scene/router_object.h"

#include "scene/camera.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/space.h"
#include "scene/text_lines.h"
#include "scene/text_overlay.h"

#include <cstdlib>
#include <ctime>

namespace
{

int random_number()
{
    return rand();
}

// Test hook: PARVELA_HOLD_LOADING=<ms> keeps the Loading phase (and its text) at least that
// long, so that a screenshot can catch it on a fast machine.
uint64_t hold_loading_until_ms = 0;

uint64_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int loader_start()
{
    const char *hold = getenv("PARVELA_HOLD_LOADING");
    if (hold && atoi(hold) > 0)
        hold_loading_until_ms = now_ms() + static_cast<uint64_t>(atoi(hold));
    return planet_loader_start(render_device());
}

int loader_poll()
{
    if (now_ms() < hold_loading_until_ms) return 0;
    return planet_loader_poll();
}

void queue_text(const char *text, int x, int y, uint32_t argb)
{
    text_overlay_add(text, x, y, 0, argb);
}

void prepare_initialise()
{
    application()->send_request = 0;
    camera_state()->view_flight = 0;
    camera_clear_views(camera_state());
}

int create_planets()
{
    return planets_create(render_device());
}

// A missing route file is an empty route table; only a failure to set the table up fails.
int load_route()
{
    if (!load_route_file(ROUTE_FILE_NAME)) return 0;
    // The route display needs the earth it turns with; without it only flights use the graph.
    if (SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME)) route_objects_create(earth);
    return 1;
}

int init_text_lines()
{
    int w = 0, h = 0;
    render_device_drawing_size(render_device(), &w, &h);
    return text_lines_init(h);
}

// The backdrop is the last thing Initialise makes, so the demo's markers and flights (a test
// hook) find the earth and the route in place.
int create_space()
{
    int ok = space_create();
    demo_flights_start();
    return ok;
}

// A saver never asks: without a home place it shows the globe and stays logged out, where
// the client would open the message box and the sheet.
int autologin_wanted()
{
    if (!setting_number(Setting::autologin)) return 0;
    if (run_mode_is_saver(application()->run_mode) &&
        (setting_number(Setting::longitude) == SETTING_UNSET_COORDINATE ||
         setting_number(Setting::latitude) == SETTING_UNSET_COORDINATE)) {
        debug_text("saver: no home place, not logging in");
        return 0;
    }
    return 1;
}

void failure_box(const char *text)
{
    message_box_show(text, 1);
}

const PhaseSteps steps = {
    .refresh_menu = command_refresh_menu,
    .random = random_number,
    .loader_start = loader_start,
    .loader_poll = loader_poll,
    .queue_text = queue_text,
    .prepare_initialise = prepare_initialise,
    .create_planets = create_planets,
    .load_route = load_route,
    .start_network = session_start_network,
    .init_text_lines = init_text_lines,
    .create_space = create_space,
    .autologin_wanted = autologin_wanted,
    .login_request = session_login_request,
    .running = running_step,
    .failure_box = failure_box,
};

} // namespace

const PhaseSteps *phase_steps()
{
    return &steps;
}
