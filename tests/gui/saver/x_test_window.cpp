// A plain X window for the saver's hack test, standing in for xscreensaver's: it opens a
// window of the given size at 0,0, prints its id, destroys it on SIGUSR1 and then keeps its
// connection until SIGTERM, so that the window's end and the client's end are apart.
// Usage: x_test_window WIDTH HEIGHT
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>

namespace
{

volatile sig_atomic_t destroy_asked = 0;
volatile sig_atomic_t end_asked = 0;

void on_usr1(int)
{
    destroy_asked = 1;
}

void on_term(int)
{
    end_asked = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 1;
    signal(SIGUSR1, on_usr1);
    signal(SIGTERM, on_term);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)atoi(argv[1]),
                                   (unsigned)atoi(argv[2]), 0, 0, 0);
    XStoreName(d, w, "saver test window");
    XMapWindow(d, w);
    XSync(d, False);
    printf("0x%lx\n", (unsigned long)w);
    fflush(stdout);
    bool have_window = true;
    while (!end_asked) {
        if (destroy_asked && have_window) {
            XDestroyWindow(d, w);
            XSync(d, False);
            have_window = false;
        }
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        timeval tv = {0, 50000};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
    }
    XCloseDisplay(d);
    return 0;
}
