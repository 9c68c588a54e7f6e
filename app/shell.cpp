#include "app/shell.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/menu_state.h"
#include "app/message_box.h"
#include "app/open_address.h"
#include "app/phase_steps.h"
#include "app/saver_options.h"
#include "app/shell_signals.h"
#include "app/sleep_watch.h"
#include "app/wiring.h"
#include "base/debug_text.h"
#include "base/settings.h"
#include "base/settings_file.h"
#include "resources/accelerators.h"
#include "resources/resource_ids.h"

#include "client/incoming_queue.h"
#include "client/message_dialogs.h"

#include "scene/camera.h"
#include "scene/frame.h"
#include "scene/input.h"
#include "scene/mesh_library.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"
#include "scene/text_overlay.h"

#include <cstdlib>
#include <ctime>

namespace
{

// The headless mode's pass: no window, no input; SIGINT or SIGTERM (and a suspend) end it.
void headless_pump()
{
    if (shell_signal_received() || sleep_watch_poll()) application_request_quit();
}

// Without a window there is nothing to do for a skipped frame.
void headless_skip() {}

const ShellPlatform windowed_platform = {main_window_pump, main_window_skip_frame};
const ShellPlatform headless_platform = {headless_pump, headless_skip};

void read_input()
{
    read_mouse();
    read_keyboard();
}

const LoopScene globe_scene = {text_overlay_clear, read_input, scene_update_all, draw_frame};

// The window and its device, or the null device of the headless mode; null after a failure
// (already reported).
RenderDevice *create_window_and_device(RunMode mode)
{
    int width = setting_number(Setting::last_width), height = setting_number(Setting::last_height);
    if (mode == RUN_WINDOWLESS_SAVER) {
        RenderDevice *d = render_device_create_null(width, height);
        if (!d) message_box_show("failed: initialize direct x", 1);
        return d;
    }
    if (!main_window_create(mode)) {
        message_box_show("failed: initialize window.", 1);
        return nullptr;
    }
    RenderDevice *d = nullptr;
    if (main_window_create_context()) {
        int w = 0, h = 0;
        main_window_render_host()->drawable_size(nullptr, &w, &h);
        d = render_device_create_gl(main_window_render_host(), w, h, mode == RUN_SCREEN_SAVER);
    }
    if (!d) message_box_show("failed: initialize direct x", 1);
    main_window_attach_device(d);
    return d;
}

void start_input(RunMode mode)
{
    input_reset();
    input_set_saver_mode(run_mode_is_saver(mode));
    input_set_quit_callback(application_request_quit);
}

// The steps after the device, each with the text shown when it fails.
bool start_the_rest(RenderDevice *d)
{
    if (!mesh_library_load(d, ".")) return message_box_show("failed: read meshes.", 1), false;
    if (!overlay_font_create(d)) return message_box_show("failed: initialize font.", 1), false;
    if (!message_dialogs_create()) return message_box_show("failed: initialize msgdlg.", 1), false;
    incoming_queue_init(); // cannot fail ("failed: initialize incoming.")
    // Nobody can open a text in the headless client: it keeps only a few (all are logged).
    bool headless = application()->run_mode == RUN_WINDOWLESS_SAVER;
    incoming_set_bound(headless ? INCOMING_HEADLESS_BOUND : INCOMING_WINDOWED_BOUND, !headless);
    srand(static_cast<unsigned>(time(nullptr)));
    application()->quit_request = 0;
    main_loop()->counters.skip_count = 0;
    if (!accelerator_table(IDR_ACCELERATORS))
        return message_box_show("failed: initialize accelerator", 1), false;
    menu_state_load(main_menu_state(), main_menu_resource());
    return true;
}

// Releases in a fixed order; the settings are written last.
void shut_down(RunMode mode, RenderDevice *d, const std::string &settings_path)
{
    incoming_free_all();
    overlay_font_release();
    scene_free_all();
    text_lines_release();
    input_reset();
    mesh_library_release();
    render_device_release(d);
    if (mode != RUN_WINDOWLESS_SAVER) main_window_destroy();
    sleep_watch_stop();
    saver_options_restore(); // the file keeps the user's own values
    if (settings_write(settings_path))
        debug_text("settings: written to %s", settings_path.c_str());
    else
        debug_text("settings: not written");
}

} // namespace

void shell_run(RunMode mode, const std::string &settings_path)
{
    // A saver never asks: on a locked or shared screen nobody is there to answer a box.
    message_box_use_stderr_only(run_mode_is_saver(mode));
    wiring_install();
    RenderDevice *d = create_window_and_device(mode);
    if (!d) return;
    start_input(mode);
    if (!start_the_rest(d)) return;

    const ShellPlatform *platform =
        mode == RUN_WINDOWLESS_SAVER ? &headless_platform : &windowed_platform;
    main_loop_start(main_loop(), d, platform, &globe_scene, phase_steps(), pacer_system_clock());
    if (run_mode_is_saver(mode)) sleep_watch_start();
    if (mode == RUN_SCREEN_SAVER) main_window_show_cursor(0);

    main_loop_run(main_loop());

    if (mode == RUN_SCREEN_SAVER) main_window_show_cursor(1);
    shut_down(mode, d, settings_path);
}
