// The X11 side of window_places: the top-level windows are those the window manager lists
// (_NET_CLIENT_LIST) or, on a bare X server, the root's children; a window's frame corner is
// its origin less the frame the window manager drew around it (_NET_FRAME_EXTENTS), the point
// our stored place names. A connection of our own, as SDL's window does not exist yet.
#include "app/window_places.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace
{

constexpr const char *OUR_CLASS = "parvela";

// A property of 32-bit items as longs (Xlib's form); the count read, at most max.
int long_property(Display *d, Window w, const char *name, Atom type, long *out, int max)
{
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    Atom atom = XInternAtom(d, name, True);
    if (atom == None || XGetWindowProperty(d, w, atom, 0, max, False, type, &actual, &format,
                                           &count, &after, &data) != Success)
        return 0;
    int n = 0;
    if (data && format == 32)
        for (; n < (int)count && n < max; n++)
            out[n] = reinterpret_cast<long *>(data)[n];
    if (data) XFree(data);
    return n;
}

bool is_ours(Display *d, Window w)
{
    XClassHint hint = {};
    if (!XGetClassHint(d, w, &hint)) return false;
    bool ours = hint.res_class && strcmp(hint.res_class, OUR_CLASS) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return ours;
}

bool frame_corner(Display *d, Window w, WindowPlace *out)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
    long frame[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (long_property(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, frame, 4) == 4) {
        x -= (int)frame[0];
        y -= (int)frame[2];
    }
    *out = {x, y};
    return true;
}

int ignore_errors(Display *, XErrorEvent *)
{
    return 0; // a window that went away while we looked is simply not counted
}

} // namespace

int window_places_of_others(WindowPlace *out, int max)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return 0;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 0;
    XErrorHandler before = XSetErrorHandler(ignore_errors);
    constexpr int MAX_WINDOWS = 1024;
    static long listed[MAX_WINDOWS];
    Window root = DefaultRootWindow(d);
    int n = long_property(d, root, "_NET_CLIENT_LIST", XA_WINDOW, listed, MAX_WINDOWS);
    Window *children = nullptr;
    if (n == 0) {
        Window parent, root_back;
        unsigned count = 0;
        if (XQueryTree(d, root, &root_back, &parent, &children, &count))
            for (; n < (int)count && n < MAX_WINDOWS; n++)
                listed[n] = (long)children[n];
        if (children) XFree(children);
    }
    int found = 0;
    for (int i = 0; i < n && found < max; i++)
        if (is_ours(d, (Window)listed[i]) && frame_corner(d, (Window)listed[i], &out[found]))
            found++;
    XSync(d, False);
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return found;
}
