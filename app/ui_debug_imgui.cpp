#include "ui_debug.h"

#include "debug_text.h"

#include <cstdio>
#include <imgui.h>
#include <map>
#include <string>

void ui_report_item(const char *what, const char *label)
{
    // A window's first frame only measures its contents; its items are placed in the next.
    if (!debug_text_enabled() || ImGui::IsWindowAppearing()) return;
    static std::map<std::string, std::string> last;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    char line[200];
    snprintf(line, sizeof line, "%s %s at %d,%d %d,%d", what, label, (int)a.x, (int)a.y, (int)b.x,
             (int)b.y);
    std::string &seen = last[std::string(what) + "\n" + label];
    if (seen == line) return;
    seen = line;
    debug_text("%s", line);
}
