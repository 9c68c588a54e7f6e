#include "app/message_box.h"

#include "app/main_window.h"
#include "app/shell_signals.h"
#include "base/debug_text.h"

#include <SDL.h>
#include <cstdio>

namespace
{
int stderr_only = 0;
}

void message_box_use_stderr_only(int on)
{
    stderr_only = on;
}

void message_box_show(const char *text, int error_icon)
{
    debug_text("message box: %s", text);
    // Once the program has been asked to end, nobody is there to press OK.
    if (!stderr_only && !shell_signal_received()) {
        Uint32 flags = error_icon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        SDL_Window *owner = static_cast<SDL_Window *>(main_window_handle());
        shell_signals_box_up(1);
        int shown = SDL_ShowSimpleMessageBox(flags, MESSAGE_BOX_CAPTION, text, owner);
        shell_signals_box_up(0);
        // The keyboard goes back to the window the box stood for: without a window manager
        // nobody else gives it back, and what the user types next (a city in the sheet the
        // box announced) would go nowhere.
        if (owner && shown == 0) {
            SDL_RaiseWindow(owner);
            SDL_SetWindowInputFocus(owner);
        }
        if (shown == 0 && !shell_signal_received()) return;
    }
    fprintf(stderr, "%s: %s\n", MESSAGE_BOX_CAPTION, text);
}
