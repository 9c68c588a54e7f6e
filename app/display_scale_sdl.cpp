// The display scale of the screen the window opens on: PARVELA_SCALE, or Xft.dpi from the X
// server's resource database (what `xrdb` loads, where desktops keep their HiDPI setting).
// SDL reads no such setting on X11, so a connection of our own asks for it once.
#include "app/display_scale_read.h"

#include "base/debug_text.h"
#include "base/display_scale.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <cstring>

namespace
{

int xft_dpi()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return 0;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int dpi = 0;
    if (const char *resources = XResourceManagerString(display)) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(resources);
        char *type = nullptr;
        XrmValue value = {};
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = (int)std::strtod(value.addr, nullptr);
        if (db) XrmDestroyDatabase(db);
    }
    XCloseDisplay(display);
    return dpi;
}

} // namespace

void display_scale_read()
{
    int dpi = xft_dpi();
    display_scale_set(display_scale_choose(getenv("PARVELA_SCALE"), dpi));
    debug_text("window: display scale %.2f (Xft.dpi %d)", (double)display_scale(), dpi);
}
