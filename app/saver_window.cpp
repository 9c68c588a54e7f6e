/*
 * Works out which foreign window, if any, the saver should draw into, and keeps that answer for
 * the run. Parsing gathers the candidates first and ranks them afterwards, so the order of the
 * arguments does not matter.
 */
#include "app/saver_window.h"

#include <cstdlib>
#include <cstring>

namespace
{

SaverWindowRequest current = {0, 0};

// A window id as xscreensaver writes it: "0x1e00007" or decimal; 0 when it is not a number.
uint64_t parse_window_id(const char *text)
{
    if (!text || !text[0]) return 0;
    char *end = nullptr;
    // Base 0 reads the prefix: "0x10" gives 16 and "10" gives 10. Trailing characters, as in
    // "12ab", make the whole text count as no id.
    unsigned long long v = strtoull(text, &end, 0);
    return end && *end == '\0' ? static_cast<uint64_t>(v) : 0;
}

} // namespace

SaverWindowRequest saver_window_parse(int argc, char *const *argv, const char *environment)
{
    SaverWindowRequest r = {0, 0};
    uint64_t from_option = 0;
    int root = 0;
    for (int i = 1; i < argc; i++) {
        // xscreensaver's own options come with one dash or two.
        const char *a = argv[i];
        if (a[0] == '-' && a[1] == '-') a++;
        if (strcmp(a, "-window-id") == 0 && i + 1 < argc)
            from_option = parse_window_id(argv[++i]);
        else if (strcmp(a, "-root") == 0)
            root = 1;
    }
    uint64_t from_environment = parse_window_id(environment);
    // An id that failed to parse is 0 and falls through to the next source.
    if (from_option) {
        r.window = from_option;
    } else if (from_environment) {
        r.window = from_environment;
    } else if (root) {
        r.root = 1;
    }
    return r;
}

int saver_window_requested(const SaverWindowRequest *r)
{
    return r && (r->window != 0 || r->root);
}

void saver_window_set_request(const SaverWindowRequest *r)
{
    current = r ? *r : SaverWindowRequest{0, 0};
}

const SaverWindowRequest *saver_window_request()
{
    return &current;
}
