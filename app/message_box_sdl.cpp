#include "message_box.h"

#include "base/debug_text.h"
#include "main_window.h"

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
    if (!stderr_only) {
        Uint32 flags = error_icon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        SDL_Window *owner = static_cast<SDL_Window *>(main_window_handle());
        if (SDL_ShowSimpleMessageBox(flags, MESSAGE_BOX_CAPTION, text, owner) == 0) return;
    }
    fprintf(stderr, "%s: %s\n", MESSAGE_BOX_CAPTION, text);
}
