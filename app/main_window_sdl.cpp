#include "app/main_window.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/display_scale_read.h"
#include "app/menu_state.h"
#include "app/notifications.h"
#include "app/open_address.h"
#include "app/saver_window.h"
#include "app/shell_signals.h"
#include "app/shell_ui.h"
#include "app/sleep_watch.h"
#include "app/video_driver.h"
#include "app/window_places.h"
#include "app/window_style.h"
#include "base/debug_text.h"
#include "base/display_scale.h"
#include "base/settings.h"
#include "resources/accelerators.h"
#include "resources/resource_ids.h"

#include "scene/input.h"
#include "scene/render_device.h"

#include <SDL.h>

namespace
{

constexpr const char *WINDOW_TITLE = "Parvela";
// A stored size outside this range cannot be a real window; the defaults are used then.
constexpr int MAX_WINDOW_SIDE = 16384;
// A window whose stored place another of ours holds opens this far down and to the right
// (scaled), trying so many places before the system chooses.
constexpr int PLACE_STEP = 32;
constexpr int PLACE_TRIES = 10;
constexpr int MAX_OTHER_WINDOWS = 64;
// Passes (about 5 s) to wait for the window manager's list of what it allows the window.
constexpr int STYLE_CHECK_PASSES = 150;

struct MainWindow {
    SDL_Window *window;
    SDL_GLContext context;
    RunMode mode;
    int fullscreen;
    int top;           // menu bar height in window pixels
    int had_focus;     // a saver ends on losing focus only after it had it
    int size_changed;  // a resize is waiting for its check
    int moved_aside;   // opened off its stored place, which another window holds
    WindowPlace aside; // where it opened then (the frame's corner)
    int style_checks;  // passes left to read back whether the window can be maximized
    RenderDevice *device;
    RenderHost host;
};

MainWindow win;

// The drawing area in drawable pixels: the drawable minus the menu bar (scaled on HiDPI).
void drawable_size(void *, int *w, int *h)
{
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(win.window, &dw, &dh);
    SDL_GetWindowSize(win.window, &ww, &wh);
    int top = wh > 0 ? win.top * dh / wh : win.top;
    *w = dw;
    *h = dh - top > 0 ? dh - top : 0;
}

void render_ui(void *)
{
    shell_ui_render();
}

int swap(void *)
{
    SDL_GL_SwapWindow(win.window);
    return 1;
}

bool rect_on_some_display(int x, int y, int w, int h)
{
    int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; i++) {
        SDL_Rect bounds, wanted = {x, y, w, h}, common;
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_IntersectRect(&bounds, &wanted, &common))
            return true;
    }
    return false;
}

// The stored geometry, checked: a size that cannot be a window falls back to the default
// size, a position on no display (a screen since removed) to the system's choice.
void stored_geometry(int *x, int *y, int *w, int *h)
{
    *w = setting_number(Setting::last_width);
    *h = setting_number(Setting::last_height);
    if (*w < 1 || *w > MAX_WINDOW_SIDE || *h < 1 || *h > MAX_WINDOW_SIDE) *w = 640, *h = 480;
    *x = setting_number(Setting::last_x);
    *y = setting_number(Setting::last_y);
    if (*x == SETTING_DEFAULT_POSITION || *y == SETTING_DEFAULT_POSITION ||
        !rect_on_some_display(*x, *y, *w, *h + win.top))
        *x = *y = SDL_WINDOWPOS_UNDEFINED;
}

// The stored place of a second client is the first's: it opens a step aside instead.
void avoid_other_windows(int *x, int *y, int w, int h)
{
    WindowPlace others[MAX_OTHER_WINDOWS], free_place;
    int count = window_places_of_others(others, MAX_OTHER_WINDOWS);
    if (count == 0) return;
    int step = (int)display_scaled(PLACE_STEP);
    // The system's default place is where SDL puts the window (the first screen's middle),
    // and so where a first client without a stored place stands too: taken, it counts as
    // the place to step from.
    SDL_Rect screen;
    if (*x == SDL_WINDOWPOS_UNDEFINED && SDL_GetDisplayBounds(0, &screen) == 0) {
        WindowPlace centre = {screen.x + (screen.w - w) / 2, screen.y + (screen.h - h) / 2};
        if (!window_place_free(centre, others, count, step, 1, &free_place)) {
            *x = centre.x;
            *y = centre.y;
        }
    }
    if (*x == SDL_WINDOWPOS_UNDEFINED) return;
    if (!window_place_free({*x, *y}, others, count, step, PLACE_TRIES, &free_place)) {
        debug_text("window: %d places from %d,%d taken, the system places it", PLACE_TRIES, *x, *y);
        win.moved_aside = 1;
        win.aside = {SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED};
        *x = *y = SDL_WINDOWPOS_UNDEFINED;
        return;
    }
    if (free_place.x == *x && free_place.y == *y) return;
    debug_text("window: place %d,%d taken by another window, opening at %d,%d", *x, *y,
               free_place.x, free_place.y);
    win.moved_aside = 1;
    win.aside = free_place;
    if (rect_on_some_display(free_place.x, free_place.y, w, h)) {
        *x = free_place.x;
        *y = free_place.y;
    } else {
        *x = *y = SDL_WINDOWPOS_UNDEFINED;
    }
}

void store_geometry()
{
    int x, y, w, h, top = 0, left = 0;
    SDL_GetWindowPosition(win.window, &x, &y);
    SDL_GetWindowSize(win.window, &w, &h);
    // The position is the drawing area's origin inside the frame, while a new window is put
    // at the frame's origin: store that point, or every start opens one frame lower.
    if (SDL_GetWindowBordersSize(win.window, &top, &left, nullptr, nullptr) == 0) {
        x -= left;
        y -= top;
    }
    // A window that opened aside keeps the stored place for the one that holds it, unless
    // the user moved it: otherwise each second client would move the next start a step.
    bool unmoved = x == win.aside.x && y == win.aside.y;
    if (win.moved_aside && (unmoved || win.aside.x == SDL_WINDOWPOS_UNDEFINED)) {
        debug_text("window: opened aside, the stored place stays");
    } else {
        setting_set_number(Setting::last_x, x);
        setting_set_number(Setting::last_y, y);
    }
    if (w > 0 && h - win.top > 0) {
        setting_set_number(Setting::last_width, w);
        setting_set_number(Setting::last_height, h - win.top);
    }
    debug_text("window: stored %dx%d at %d,%d", w, h - win.top, x, y);
}

// The menu bar's height follows the window's width (its entries wrap); the drawing area
// starts below it. grow: the window grows by the extra rows instead of the drawing area
// shrinking (at creation). 1 when the height changed.
int fit_menu_bar(int grow)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    int top = shell_ui_menu_bar_height_at(w);
    if (top == win.top) return 0;
    debug_text("window: menu bar %d at width %d", top, w);
    if (grow) SDL_SetWindowSize(win.window, w, h + top - win.top);
    win.top = top;
    win.host.drawing_top = top;
    input_sdl_set_drawing_top(top);
    SDL_SetWindowMinimumSize(win.window, 64, top + 16);
    return 1;
}

} // namespace

int main_window_create(RunMode mode)
{
    win.mode = mode;
    win.fullscreen = mode == RUN_SCREEN_SAVER;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A saver must not switch off the screen saver of the system while it runs in its place.
    if (run_mode_is_saver(mode)) SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        debug_text("window: %s", SDL_GetError());
        return 0;
    }
    if (!video_driver_shows_windows()) return 0;
    display_scale_read();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    // Started by xscreensaver: its window, not one of ours.
    if (win.fullscreen && saver_window_requested(saver_window_request()))
        return (win.window = saver_window_adopt(saver_window_request())) != nullptr;

    win.top = win.fullscreen ? 0 : shell_ui_menu_bar_height();
    int x, y, w, h;
    stored_geometry(&x, &y, &w, &h);
    if (!win.fullscreen) avoid_other_windows(&x, &y, w, h + win.top);
    SDL_DisplayMode desktop;
    if (win.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // The saver covers the desktop at its own size, also where no window manager would
        // make the window full screen.
        x = y = 0;
        w = desktop.w;
        h = desktop.h;
    }
    // The frame's style is asked for before the window manager first sees the window.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= win.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_SHOWN
                            : SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    win.window = SDL_CreateWindow(WINDOW_TITLE, x, y, w, h + win.top, flags);
    if (!win.window) {
        debug_text("window: %s", SDL_GetError());
        return 0;
    }
    if (!win.fullscreen) {
        window_style_ask_no_maximize(win.window);
        SDL_ShowWindow(win.window);
        win.style_checks = STYLE_CHECK_PASSES;
    }
    SDL_SetWindowMinimumSize(win.window, 64, win.top + 16);
    // Without a window manager nobody else gives the new window the keyboard.
    SDL_RaiseWindow(win.window);
    SDL_SetWindowInputFocus(win.window);
    SDL_GetWindowPosition(win.window, &x, &y);
    SDL_GetWindowSize(win.window, &w, &h);
    h -= win.top;
    debug_text("window: drawing area %dx%d at %d,%d, menu bar %d", w, h, x, y, win.top);
    return 1;
}

int main_window_create_context()
{
    win.context = SDL_GL_CreateContext(win.window);
    if (!win.context) {
        debug_text("window: GL context: %s", SDL_GetError());
        return 0;
    }
    SDL_GL_MakeCurrent(win.window, win.context);
    SDL_GL_SetSwapInterval(0);
    if (!shell_ui_init(win.window, win.context)) return 0;
    win.host = {nullptr, render_ui, swap, drawable_size, win.top};
    input_sdl_set_drawing_top(win.top);
    // A bar that wraps at the stored width makes the window taller, so the drawing area keeps
    // its stored size below it.
    if (!win.fullscreen) fit_menu_bar(1);
    return 1;
}

void *main_window_handle()
{
    return win.window;
}

const RenderHost *main_window_render_host()
{
    return &win.host;
}

void main_window_attach_device(RenderDevice *d)
{
    win.device = d;
}

void main_window_close()
{
    if (win.mode == RUN_APPLICATION && win.window && !win.fullscreen) store_geometry();
    application_request_quit();
}

void main_window_show_cursor(int show)
{
    shell_ui_leave_cursor_alone(!show);
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int main_window_focused()
{
    return win.window && (SDL_GetWindowFlags(win.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void main_window_set_title(const char *title)
{
    if (win.window) SDL_SetWindowTitle(win.window, title);
}

void main_window_destroy()
{
    shell_ui_shutdown();
    if (win.context) SDL_GL_DeleteContext(win.context);
    if (win.window) SDL_DestroyWindow(win.window);
    win.context = nullptr;
    win.window = nullptr;
    SDL_Quit();
    saver_window_release();
    notification_stop();
}

namespace
{

// The close box, Alt+F4 and the window manager's quit ask as File > Exit does while texts are
// unread; the savers and signals end without a question.
void close_requested()
{
    if (win.mode == RUN_APPLICATION && !application()->quit_request) {
        command_dispatch(IDM_EXIT);
        return;
    }
    main_window_close();
}

void on_window_event(const SDL_WindowEvent &e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: close_requested(); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: win.had_focus = 1; break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Switching to another application ends a saver.
        if (run_mode_is_saver(win.mode) && win.had_focus) {
            debug_text("window: focus lost, the saver ends");
            application_request_quit();
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: win.size_changed = 1; break;
    default: break;
    }
}

int virtual_key_of(SDL_Keycode key)
{
    switch (key) {
    case SDLK_F6: return VK_F6;
    case SDLK_F8: return VK_F8;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_w: return VK_W;
    default: return 0;
    }
}

// The accelerator table for the main window; only the windows with a menu have it. A held
// key's repeats do not toggle a setting over and over.
void on_key_down(const SDL_KeyboardEvent &e)
{
    // Without a window manager nobody turns Alt+F4 into a close request.
    if (!e.repeat && e.keysym.sym == SDLK_F4 && (e.keysym.mod & KMOD_ALT)) close_requested();
    if (win.fullscreen || e.repeat || shell_ui_wants_keyboard()) return;
    int vk = virtual_key_of(e.keysym.sym);
    if (vk == 0) return;
    unsigned modifiers = 0;
    if (e.keysym.mod & KMOD_SHIFT) modifiers |= ACCEL_SHIFT;
    if (e.keysym.mod & KMOD_CTRL) modifiers |= ACCEL_CONTROL;
    if (e.keysym.mod & KMOD_ALT) modifiers |= ACCEL_ALT;
    int command = command_from_key(vk, modifiers);
    if (command != 0) command_dispatch(command);
}

// A window manager that offers maximize despite the hints gets a window of fixed size, which
// it cannot maximize; the size grip (shell_ui) resizes it then.
void check_style()
{
    if (win.style_checks <= 0) return;
    win.style_checks--;
    MaximizeOffer offer = window_style_maximize_offered(win.window);
    if (offer == MAXIMIZE_UNKNOWN) return;
    win.style_checks = 0;
    if (offer == MAXIMIZE_NOT_OFFERED) {
        debug_text("window: no maximize box");
        return;
    }
    SDL_SetWindowResizable(win.window, SDL_FALSE);
    debug_text("window: the window manager offered maximize, the size is fixed for it");
}

// The end of a move or resize: another client size resets the device.
void check_resize()
{
    if (!win.size_changed || !win.device) return;
    win.size_changed = 0;
    if (!win.fullscreen) fit_menu_bar(0);
    int w, h, dw, dh;
    drawable_size(nullptr, &w, &h);
    render_device_drawing_size(win.device, &dw, &dh);
    if (w <= 0 || h <= 0 || (w == dw && h == dh)) return;
    debug_text("window: drawing area now %dx%d", w, h);
    render_device_reset(win.device, w, h);
}

} // namespace

void main_window_pump()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        shell_ui_event(&e);
        input_sdl_event(&e);
        switch (e.type) {
        case SDL_QUIT: close_requested(); break;
        case SDL_WINDOWEVENT: on_window_event(e.window); break;
        case SDL_KEYDOWN: on_key_down(e.key); break;
        default: break;
        }
    }
    if (shell_signal_received() && !application()->quit_request) main_window_close();
    if (run_mode_is_saver(win.mode) && sleep_watch_poll()) application_request_quit();
    if (saver_window_gone() && !application()->quit_request) {
        // The last frame and the release of the device follow; GL would still ask the X
        // server of the drawable that xscreensaver destroyed, and Mesa reads the sizes of the
        // failed reply. With no context current those calls do nothing.
        SDL_GL_MakeCurrent(win.window, nullptr);
        application_request_quit();
    }
    // A clicked notification brings the window up with the incoming dialog.
    if (notification_clicks() > 0 && win.window) {
        SDL_RaiseWindow(win.window);
        if (!menu_item_grayed(main_menu_state(), IDM_INCOMING)) command_dispatch(IDM_INCOMING);
    }
    open_address_reap();
    check_style();
    check_resize();
    shell_ui_begin_frame(!win.fullscreen);
    input_sdl_ui_frame_begun();
}

void main_window_skip_frame()
{
    shell_ui_end_frame();
}
