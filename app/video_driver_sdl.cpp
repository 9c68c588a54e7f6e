// Without a display SDL falls back to drivers that show nothing (offscreen, dummy); a window
// nobody can see would then run for ever, an autologin client logging in unseen. Such a
// driver counts only when SDL_VIDEODRIVER asks for it (tests, screenshots).
#include "app/video_driver.h"

#include "base/debug_text.h"

#include <SDL.h>
#include <strings.h>

namespace
{

const char *const invisible_drivers[] = {"offscreen", "dummy", "evdev"};

} // namespace

int video_driver_shows_windows()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return 0;
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    for (const char *invisible : invisible_drivers) {
        if (strcasecmp(driver, invisible) != 0) continue;
        if (asked != nullptr && strcasecmp(asked, driver) == 0) return 1;
        debug_text("window: no display (SDL chose the %s driver)", driver);
        return 0;
    }
    return 1;
}
