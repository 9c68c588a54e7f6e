// The X11 side of the hack form: SDL draws into xscreensaver's window through
// SDL_CreateWindowFrom with OpenGL; a second X connection of our own watches that window for
// its DestroyNotify, and the X error handler takes the errors that drawing into a window that
// has just gone away raises (instead of Xlib's default, which ends the process at once).
#include "app/saver_window.h"

#include "base/debug_text.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdint>

namespace
{

Display *watch = nullptr;
Window adopted = 0;
volatile int gone = 0;
int reported = 0;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display *d, XErrorEvent *e)
{
    if (adopted != 0 && e->resourceid == adopted) {
        gone = 1;
        return 0;
    }
    return previous_handler ? previous_handler(d, e) : 0;
}

bool start_watching(Window w)
{
    XSelectInput(watch, w, StructureNotifyMask);
    XWindowAttributes attributes;
    int ok = XGetWindowAttributes(watch, w, &attributes);
    XSync(watch, False);
    return ok != 0 && !gone;
}

} // namespace

SDL_Window *saver_window_adopt(const SaverWindowRequest *r)
{
    if (!saver_window_requested(r)) return nullptr;
    watch = XOpenDisplay(nullptr);
    if (!watch) {
        debug_text("window: no X display for the saver's window");
        return nullptr;
    }
    adopted = r->window ? static_cast<Window>(r->window) : DefaultRootWindow(watch);
    previous_handler = XSetErrorHandler(on_x_error);
    if (!start_watching(adopted)) {
        debug_text("window: no window 0x%lx to draw into", static_cast<unsigned long>(adopted));
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    SDL_Window *w = SDL_CreateWindowFrom(reinterpret_cast<void *>(static_cast<uintptr_t>(adopted)));
    if (!w) {
        debug_text("window: adopting 0x%lx: %s", static_cast<unsigned long>(adopted),
                   SDL_GetError());
        return nullptr;
    }
    debug_text("window: drawing into 0x%lx", static_cast<unsigned long>(adopted));
    return w;
}

int saver_window_gone()
{
    if (!watch) return 0;
    while (!gone && XPending(watch) > 0) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == adopted) gone = 1;
    }
    if (gone && !reported) debug_text("window: the saver's window is gone");
    reported = gone;
    return gone;
}

void saver_window_release()
{
    if (watch) XCloseDisplay(watch);
    watch = nullptr;
}
