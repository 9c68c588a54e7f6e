// The X11 side of window_style: _MOTIF_WM_HINTS on SDL's window, and the window manager's
// _NET_WM_ALLOWED_ACTIONS read back.
#include "app/window_style.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

// The Motif hints' fields and bits (Xm/MwmUtil.h).
constexpr long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
// These are the functions asked for below; together they make 46, and maximize has no bit among
// them.
constexpr long MWM_FUNC_RESIZE = 2, MWM_FUNC_MOVE = 4, MWM_FUNC_MINIMIZE = 8, MWM_FUNC_CLOSE = 32;
constexpr long MWM_DECOR_BORDER = 2, MWM_DECOR_RESIZEH = 4, MWM_DECOR_TITLE = 8,
               MWM_DECOR_MENU = 16, MWM_DECOR_MINIMIZE = 32;

// Gives the X11 handles behind SDL's window. A null window, a failed query or another video system
// yields false and leaves both outputs unset, so callers must return before using them.
bool x11_of(SDL_Window *window, Display **display, Window *xwindow)
{
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller was built with, so it
    // must be set before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// Looks for the one-item property that a window manager following the EWMH standard keeps on the
// root window. With True, XInternAtom creates nothing: None means no client has ever used the
// name, and the property query is skipped.
bool has_window_manager(Display *d)
{
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True), type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    bool found = check != None &&
                 XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data) == Success &&
                 count == 1;
    if (data) XFree(data);
    return found;
}

} // namespace

void window_style_ask_no_maximize(SDL_Window *window)
{
    Display *d;
    Window w;
    if (!x11_of(window, &d, &w)) return;
    // Xlib takes 32-bit format items as longs, even where a long has 64 bits. The first item names
    // the fields that count, here functions and decorations, so the two zeros at the end are
    // ignored.
    long hints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                     MWM_FUNC_RESIZE | MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE,
                     MWM_DECOR_BORDER | MWM_DECOR_RESIZEH | MWM_DECOR_TITLE | MWM_DECOR_MENU |
                         MWM_DECOR_MINIMIZE,
                     0, 0};
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, w, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
    // The property change only sits in Xlib's buffer until it is flushed.
    XFlush(d);
}

MaximizeOffer window_style_maximize_offered(SDL_Window *window)
{
    Display *d;
    Window w;
    if (!x11_of(window, &d, &w)) return MAXIMIZE_NOT_OFFERED;
    // Without a window manager the property would never come, and the answer would stay unknown
    // for ever.
    if (!has_window_manager(d)) return MAXIMIZE_NOT_OFFERED;
    Atom allowed = XInternAtom(d, "_NET_WM_ALLOWED_ACTIONS", True), type;
    if (allowed == None) return MAXIMIZE_UNKNOWN;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    // A property that is not set is no error for Xlib: the call succeeds with type None. That
    // means no answer yet, unlike an empty list, which falls through to not offered.
    if (XGetWindowProperty(d, w, allowed, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success ||
        type == None) {
        if (data) XFree(data);
        return MAXIMIZE_UNKNOWN;
    }
    Atom horizontal = XInternAtom(d, "_NET_WM_ACTION_MAXIMIZE_HORZ", False);
    Atom vertical = XInternAtom(d, "_NET_WM_ACTION_MAXIMIZE_VERT", False);
    MaximizeOffer offer = MAXIMIZE_NOT_OFFERED;
    for (unsigned long i = 0; i < count && format == 32; i++) {
        Atom a = reinterpret_cast<Atom *>(data)[i];
        // One direction is enough to count as offered.
        if (a == horizontal || a == vertical) offer = MAXIMIZE_OFFERED;
    }
    if (data) XFree(data);
    return offer;
}
