// Configure mode: the configuration sheet alone, in a window of its own captioned like the
// sheet. OK, Cancel, the close box and SIGINT/SIGTERM close it; the settings are written then,
// and only then.
#include "app/shell.h"

#include "app/display_scale_read.h"
#include "app/message_box.h"
#include "app/shell_signals.h"
#include "app/shell_ui.h"
#include "app/video_driver.h"
#include "app/wiring.h"
#include "base/debug_text.h"
#include "base/display_scale.h"
#include "base/settings_file.h"
#include "base/text_wrap.h"
#include "base/user_notice.h"
#include "resources/dialogs.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <string>

namespace
{

constexpr int SHEET_WIDTH = 500;
constexpr int SHEET_HEIGHT = 350;

// Nothing moves on the sheet by itself, so the loop waits for events instead of spinning.
// The box grows as wide as its longest line: a notice that names a path gets lines of its
// own, broken between words and folders.
constexpr int NOTICE_BOX_COLUMNS = 64;

void show_notice(const char *notice)
{
    std::string text;
    for (const char *at = notice; *at;) {
        int next = 0, n = text_wrap_line(at, NOTICE_BOX_COLUMNS, USER_NOTICE_SIZE, &next);
        if (!text.empty()) text += '\n';
        text.append(at, (size_t)n);
        at += next;
    }
    message_box_show(text.c_str(), 0);
}

ConfigSheetResult run_sheet(SDL_Window *window)
{
    ConfigSheetResult result = SHEET_OPEN;
    while (result == SHEET_OPEN) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
            do {
                shell_ui_event(&e);
                if (e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                    result = SHEET_CANCEL;
            } while (SDL_PollEvent(&e));
        }
        if (shell_signal_received()) result = SHEET_CANCEL;
        shell_ui_begin_frame(0);
        ConfigSheetResult drawn = config_sheet_draw(1);
        if (result == SHEET_OPEN) result = drawn;
        int w, h;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        shell_ui_render();
        SDL_GL_SwapWindow(window);
    }
    return result;
}

} // namespace

void configure_run(uint64_t owner_window, const std::string &settings_path)
{
    // The owner is a window of another program; SDL cannot safely adopt a foreign handle,
    // so the sheet stands on its own and only notes it.
    debug_text("configure: owner window %llu", static_cast<unsigned long long>(owner_window));
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    wiring_install_config_sheet();
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    int shown = 0; // a sheet nobody saw changed nothing: the file is left alone then
    if (SDL_Init(SDL_INIT_VIDEO) == 0 && video_driver_shows_windows()) {
        display_scale_read();
        int w = (int)display_scaled(SHEET_WIDTH), h = (int)display_scaled(SHEET_HEIGHT);
        window =
            SDL_CreateWindow(CONFIG_SHEET_CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    }
    if (window) context = SDL_GL_CreateContext(window);
    if (!context || !shell_ui_init(window, context)) {
        debug_text("configure: %s", SDL_GetError());
        message_box_show("failed: initialize window.", 1);
    } else {
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        char notice[USER_NOTICE_SIZE];
        while (user_notice_take(notice, (int)sizeof notice))
            show_notice(notice);
        ConfigSheetResult result = run_sheet(window);
        shown = 1;
        debug_text("configure: %s", result == SHEET_OK ? "OK" : "Cancel");
        shell_ui_shutdown();
    }
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    if (shown) settings_write(settings_path);
}
