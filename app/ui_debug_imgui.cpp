// The UI debug reports of the ImGui windows: the rectangle of the item just drawn.
#include "base/ui_debug.h"

#include <imgui.h>

void ui_report_item(const char *what, const char *label)
{
    // A window's first frame only measures its contents; its items are placed in the next.
    if (ImGui::IsWindowAppearing()) return;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ui_debug_report(what, label, (int)a.x, (int)a.y, (int)b.x, (int)b.y);
}
