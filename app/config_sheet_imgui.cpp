#include "shell_ui.h"

#include "resources/dialogs.h"
#include "resources/resource_ids.h"
#include "ui_debug.h"

#include <imgui.h>

namespace
{

// The pages' controls are drawn here once they exist; a page counts as created once its tab
// has been shown.
void draw_page(const ConfigPage &page)
{
    ImGui::PushID(page.id);
    ImGui::Dummy(ImVec2(360, 180));
    ImGui::PopID();
}

ConfigSheetResult draw_buttons()
{
    float width = 80.0f, spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 2 * width - spacing);
    ConfigSheetResult result = SHEET_OPEN;
    if (ImGui::Button("OK", ImVec2(width, 0))) result = SHEET_OK;
    ui_report_item("sheet button", "OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(width, 0))) result = SHEET_CANCEL;
    ui_report_item("sheet button", "Cancel");
    return result;
}

} // namespace

ConfigSheetResult config_sheet_draw(int full_window)
{
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize;
    bool open = true;
    bool *close_box = &open;
    if (full_window) {
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
        close_box = nullptr; // the system window's close box stands for Cancel
    } else {
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    ConfigSheetResult result = SHEET_OPEN;
    if (ImGui::Begin(CONFIG_SHEET_CAPTION, close_box, flags)) {
        if (ImGui::BeginTabBar("pages")) {
            for (const ConfigPage &page : config_pages) {
                if (ImGui::BeginTabItem(page.title)) {
                    draw_page(page);
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        ImGui::Separator();
        result = draw_buttons();
    }
    ImGui::End();
    if (!open) result = SHEET_CANCEL;
    return result;
}
