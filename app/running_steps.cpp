// The Running phase of one main-loop pass, in its fixed order.
#include "app/phase_steps.h"

#include "app/application.h"
#include "app/config_pages.h"
#include "app/main_loop.h"
#include "app/memory_trim.h"
#include "base/debug_text.h"
#include "base/settings.h"
#include "base/text_wrap.h"
#include "base/user_notice.h"
#include "client/people_window.h"

#include "client/incoming_queue.h"
#include "client/message_dialogs.h"
#include "client/session.h"
#include "client/session_tls.h"
#include "route/route_trace.h"

#include "scene/camera.h"
#include "scene/input.h"
#include "scene/picking.h"
#include "scene/render_device.h"
#include "scene/text_lines.h"
#include "scene/text_overlay.h"
#include "scene/user_point.h"

#include <cinttypes>
#include <cstdio>

namespace
{

constexpr uint32_t OPAQUE_YELLOW = 0xFFFFFF00;
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFF;

// The status line: the session's state, its TLS, what the last attempt met, and a note of the
// coordinate picker's missed click.
void status_line(char *line, int size)
{
    const char *tls = session_tls_status(session_connection());
    // A connection without TLS says so, beside the state, as one with TLS names its version.
    if (!*tls && session_connection().conn) tls = "not encrypted";
    const char *problem = session_problem();
    int n = snprintf(line, (size_t)size, "status: %s%s%s", session_state_display_name(),
                     *tls ? ", " : "", tls);
    if (problem[0] && n >= 0 && n < size)
        n += snprintf(line + n, (size_t)(size - n), " (%s)", problem);
    if (coordinate_picker_missed() && n >= 0 && n < size)
        snprintf(line + n, (size_t)(size - n), " - %s", COORDINATE_PICKER_MISSED);
}

void status_overlay()
{
    if (run_mode_is_saver(application()->run_mode)) return; // the saver shows only the globe
    // What the last attempt met stands beside the state, where the user looks; a problem (or a
    // click beside the globe) is shown also while the status lines are switched off.
    int verbose = setting_number(Setting::view_verbose);
    if (!verbose && !session_problem()[0] && !coordinate_picker_missed()) return;
    char line[256];
    status_line(line, (int)sizeof line);
    text_overlay_add(line, 0, 10, 0, OPAQUE_YELLOW);
    if (!verbose) return;
    const LoopCounters &c = main_loop()->counters;
    snprintf(line, sizeof line, "%3d fps %4u pt %4u dt %d user", c.fps, c.processing_ms, c.draw_ms,
             session_user_count());
    text_overlay_add(line, 0, 30, 0, OPAQUE_WHITE);
}

// Keys 1 to 4 store the current view in slots 0 to 3, and F1 to F4 bring it back. Stores run
// first, so pressing 1 and F1 in the same pass restores the view just stored.
void stored_views(const InputState *in)
{
    const int store_keys[CAMERA_VIEW_SLOTS] = {KEY_1, KEY_2, KEY_3, KEY_4};
    const int restore_keys[CAMERA_VIEW_SLOTS] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4};
    for (int slot = 0; slot < CAMERA_VIEW_SLOTS; slot++)
        if (in->pressed[store_keys[slot]]) camera_store_view(camera_state(), slot);
    for (int slot = 0; slot < CAMERA_VIEW_SLOTS; slot++)
        if (in->pressed[restore_keys[slot]]) camera_restore_view(camera_state(), slot);
}

void camera_motion(const InputState *in)
{
    if (camera_state()->view_flight) camera_view_flight_step();
    // While the coordinate picker waits for its click the globe holds still, so that the
    // place clicked is the place meant; and while a hand turns it, the hand alone moves it.
    else if (setting_number(Setting::view_automove_viewpoint) && !config_sheet_picking() &&
             !in->dragging)
        camera_automove_step();
}

// A double click on a marker opens the conversation with its user.
void marker_double_click(const InputState *in)
{
    Vec3 local;
    if (!in->left_double_click || !pick_globe(in->cursor_x, in->cursor_y, &local)) return;
    SceneObject *marker = marker_select_at(local);
    if (const UserPoint *u = marker ? user_point_data(marker) : nullptr) {
        debug_text("marker: double click on user %u", (unsigned)u->user_id);
        people_window_activate(u->user_id);
    }
}

// The Send command waits for a left click on a marker; a right click gives up.
void send_request(const InputState *in)
{
    Application *app = application();
    if (in->left_click && app->send_request) {
        if (SceneObject *marker = selected_marker()) {
            if (const UserPoint *u = user_point_data(marker)) open_send_dialog(u->user_id);
            app->send_request = 0;
            return;
        }
    }
    if (in->right_click) {
        app->send_request = 0;
    } else if (app->send_request) {
        text_overlay_add("Please choose user to whom you want to send a message.", 0, 50, 0,
                         OPAQUE_YELLOW);
        marker_selection_step();
    }
}

// A notice names files and folders in full: it takes as many lines as the drawing area's width
// asks, broken between words and folders.
void add_wrapped(const char *notice)
{
    int w = 0, h = 0;
    render_device_drawing_size(render_device(), &w, &h);
    int columns = text_lines_columns(w), lines = 0;
    for (const char *at = notice; *at; lines++) {
        char line[TEXT_LINE_SIZE];
        int next = 0, n = text_wrap_line(at, columns, TEXT_LINE_SIZE - 1, &next);
        snprintf(line, sizeof line, "%.*s", n, at);
        text_lines_add(line, 255, 255, 0);
        at += next;
    }
    debug_text("notice: shown in %d lines of at most %d characters", lines, columns);
}

// Notices go to the globe's lasting lines in yellow, where every message is read; the saver
// modes (the headless one too) write them to stderr.
void show_notices()
{
    char notice[USER_NOTICE_SIZE];
    RunMode mode = application()->run_mode;
    while (user_notice_take(notice, (int)sizeof notice)) {
        // The saver's screen is the globe's alone; its notices go to the log it is started with.
        if (run_mode_is_saver(mode))
            fprintf(stderr, "Parvela: %s\n", notice);
        else
            add_wrapped(notice);
    }
}

// What start-up alone touched goes back to the system once it has settled, and again now and
// then (app/memory_trim.h).
// Not in the saver modes: there, with the release, the saver drawing into a foreign window
// ended with a segmentation fault in about one run of seventy as that window went (cause
// not found yet), and a saver starts afresh often enough anyway.
void memory_step()
{
    if (run_mode_is_saver(application()->run_mode)) return;
    static MemoryTrimSchedule schedule;
    const PacerClock *clock = main_loop()->clock;
    if (!memory_trim_due(&schedule, clock->ticks_ms(clock->user))) return;
    uint64_t dropped = memory_trim_release();
    debug_text("memory: pages of %" PRIu64 " kB of unchanged file mappings dropped",
               dropped / 1024);
}

} // namespace

void running_step()
{
    const InputState *in = input_state();
    session_tick();
    show_notices();
    status_overlay();
    camera_control(camera_state(), in);
    camera_hand_step(in);
    stored_views(in);
    if (in->pressed[KEY_F7]) route_trace();
    camera_motion(in);
    send_request(in);
    marker_double_click(in);
    marker_hover_step();
    if (incoming_count() > 0 && !run_mode_is_saver(application()->run_mode))
        text_overlay_add("Incoming Message!", 0, 70, 0, OPAQUE_YELLOW);
    session_refresh_title();
    memory_step();
}
