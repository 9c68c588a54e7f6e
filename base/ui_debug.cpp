/*
 * Keeps the last line of each item in a map and passes on only a line that differs from it.
 */
#include "base/ui_debug.h"

#include "base/debug_text.h"

#include <cstdio>
#include <map>
#include <string>

void ui_debug_report(const char *what, const char *label, int x0, int y0, int x1, int y1)
{
    if (!debug_text_enabled()) return;
    static std::map<std::string, std::string> last;
    char line[200];
    snprintf(line, sizeof line, "%s %s at %d,%d %d,%d", what, label, x0, y0, x1, y1);
    // A first report finds an empty string here, so it gets written.
    std::string &seen = last[std::string(what) + "\n" + label];
    if (seen == line) return;
    seen = line;
    debug_text("%s", line);
}
