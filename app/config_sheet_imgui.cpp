// The configuration sheet in ImGui: one window with a tab per page, each page drawn from its
// control table in resources/ over the field state of config_pages; OK and Cancel.
#include "app/shell_ui.h"

#include "app/config_pages.h"
#include "app/message_box.h"
#include "base/debug_text.h"
#include "base/display_scale.h"
#include "base/ui_debug.h"
#include "client/city_search.h"
#include "resources/config_page_controls.h"
#include "resources/dialogs.h"
#include "resources/resource_ids.h"

#include <cstdio>
#include <cstring>
#include <imgui.h>

namespace
{

void draw_field(const PageControl &c, ConfigField *f)
{
    char id[16];
    snprintf(id, sizeof id, "##%d", c.id);
    if (c.kind == PAGE_CHECK_BOX) {
        char label[96];
        snprintf(label, sizeof label, "%s##%d", c.text, c.id);
        bool checked = f->checked != 0;
        if (ImGui::Checkbox(label, &checked)) f->checked = checked ? 1 : 0;
        ui_report_item("sheet check box", c.text);
        return;
    }
    ImGuiInputTextFlags flags = (c.flags & PAGE_READ_ONLY) ? ImGuiInputTextFlags_ReadOnly : 0;
    ImGui::SetNextItemWidth(display_scaled(static_cast<float>(c.width)));
    if (c.id != IDC_NICKNAME) {
        ImGui::InputText(id, f->text, sizeof f->text, flags);
        ui_report_item("sheet field", id + 2);
        return;
    }
    // The nickname takes at most its limit in bytes (ImGui counts the UTF-8 bytes); a longer
    // one from an old settings file is shown whole so that it can be shortened.
    size_t used = strlen(f->text);
    size_t capacity =
        used > (size_t)CONFIG_NICKNAME_MAX_BYTES ? used + 1 : (size_t)CONFIG_NICKNAME_MAX_BYTES + 1;
    ImGui::InputText(id, f->text, capacity, flags);
    ui_report_item("sheet field", id + 2);
    ImGui::SameLine();
    char left[32];
    snprintf(left, sizeof left, "%d bytes left", CONFIG_NICKNAME_MAX_BYTES - (int)strlen(f->text));
    ImGui::TextUnformatted(left);
    ui_report_item("sheet label", left);
}

// A group box: the title, then the group's controls indented inside a frame drawn at its end.
void begin_group(const char *title)
{
    ImGui::TextUnformatted(title);
    ImGui::BeginGroup();
    ImGui::Indent();
    ImGui::Dummy(ImVec2(0, display_scaled(2)));
}

void end_group()
{
    ImGui::Unindent();
    ImGui::Dummy(ImVec2(0, display_scaled(2)));
    ImGui::EndGroup();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float pad = ImGui::GetStyle().ItemSpacing.x * 0.5f;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - pad, a.y), ImVec2(b.x + pad, b.y),
                                        ImGui::GetColorU32(ImGuiCol_Border));
}

bool sheet_alone = false; // the sheet is the whole window (the configuration mode)

void draw_control(const PageControl &c, ConfigPageState *page, bool in_grid)
{
    if (in_grid)
        ImGui::TableNextColumn();
    else if (c.flags & PAGE_SAME_LINE)
        ImGui::SameLine();
    switch (c.kind) {
    case PAGE_CHECK_BOX:
    case PAGE_TEXT_FIELD:
    case PAGE_NUMBER_FIELD:
        if (ConfigField *f = config_page_field(page, c.id)) draw_field(c, f);
        break;
    case PAGE_HIDDEN_FIELD: break;
    case PAGE_BUTTON:
        // The configuration mode has no globe to click: the city search below stands for it.
        if (c.id == IDC_FETCH_IN && sheet_alone) break;
        if (ImGui::Button(c.text) && c.id == IDC_FETCH_IN) config_sheet_fetch_in();
        ui_report_item("sheet button", c.text);
        break;
    case PAGE_LABEL:
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(c.text);
        break;
    case PAGE_GROUP: begin_group(c.text); break;
    case PAGE_GROUP_END: end_group(); break;
    case PAGE_GRID: break; // opened by draw_page
    case PAGE_GRID_END: break;
    }
}

// The one page procedure's drawing: every control of the page's table, in table order.
void draw_page(ConfigPageState *page)
{
    const PageControlTable *t = config_page_controls(page->page_id);
    if (!t) return;
    ImGui::PushID(page->page_id);
    ImGui::Dummy(ImVec2(display_scaled(380), display_scaled(2)));
    bool in_grid = false;
    for (int i = 0; i < t->count; i++) {
        const PageControl &c = t->controls[i];
        if (c.kind == PAGE_GRID) {
            in_grid = ImGui::BeginTable("grid", c.width, ImGuiTableFlags_SizingFixedFit);
        } else if (c.kind == PAGE_GRID_END) {
            if (in_grid) ImGui::EndTable();
            in_grid = false;
        } else {
            draw_control(c, page, in_grid);
        }
    }
    ImGui::PopID();
}

// Below the coordinate: the place with its hemispheres, and a city typed instead of clicked.
void draw_place(ConfigPageState *page)
{
    ConfigField *lon = config_page_field(page, IDC_LONGITUDE);
    ConfigField *lat = config_page_field(page, IDC_LATITUDE);
    if (!lon || !lat) return;
    int32_t lo = config_number_from_text(lon->text), la = config_number_from_text(lat->text);
    if (lo == SETTING_UNSET_COORDINATE || la == SETTING_UNSET_COORDINATE) {
        ImGui::TextUnformatted("Place: not chosen yet");
    } else {
        char a[48], b[48];
        coordinate_with_hemisphere((float)la * 0.000001f, 1, a, (int)sizeof a);
        coordinate_with_hemisphere((float)lo * 0.000001f, 0, b, (int)sizeof b);
        ImGui::Text("Place: %s  %s", a, b);
        ui_report_item("sheet place", "Place");
    }
}

void choose_city(const City *city)
{
    debug_text("sheet: city %s", city->name);
    config_sheet_city_chosen((float)city->longitude * 0.000001f, (float)city->latitude * 0.000001f);
}

// Set when a sheet opens before any coordinate was chosen (the first run): the city field
// takes the keyboard at once, so typing a city and Enter is the first way offered. Cleared
// once the field is active, or after a few frames in which it could not become so.
int city_focus_frames = 0;
constexpr int CITY_FOCUS_TRIES = 10;

// A city typed instead of clicked: the suggestions are buttons, and Enter takes the first.
void draw_city_search()
{
    static char query[CITY_NAME_SIZE] = "";
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        city_list_load("cities.txt");
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Or type a city:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(display_scaled(160));
    if (city_focus_frames > 0) ImGui::SetKeyboardFocusHere();
    bool entered =
        ImGui::InputText("##city", query, sizeof query, ImGuiInputTextFlags_EnterReturnsTrue);
    ui_report_item("sheet field", "city");
    if (city_focus_frames > 0)
        city_focus_frames = ImGui::IsItemActive() ? 0 : city_focus_frames - 1;
    const City *found[5];
    int n = city_search(query, found, 5);
    if (entered && n > 0) choose_city(found[0]);
    const ImGuiStyle &style = ImGui::GetStyle();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (int i = 0; i < n; i++) {
        // The suggestions wrap at the window's edge instead of running past it.
        float width = ImGui::CalcTextSize(found[i]->name).x + 2 * style.FramePadding.x;
        if (i > 0 && ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right)
            ImGui::SameLine();
        if (ImGui::Button(found[i]->name)) choose_city(found[i]);
        ui_report_item("sheet city", found[i]->name);
    }
}

void draw_pages(ConfigSheet *sheet)
{
    if (!ImGui::BeginTabBar("pages")) return;
    for (int i = 0; i < CONFIG_PAGE_COUNT; i++) {
        bool shown = ImGui::BeginTabItem(config_pages[i].title);
        ui_report_item("sheet tab", config_pages[i].title);
        if (!shown) continue;
        config_sheet_page_shown(sheet, i, settings_table());
        draw_page(&sheet->pages[i]);
        if (config_pages[i].id == IDD_PAGE_MISCELLANEOUS) {
            draw_place(&sheet->pages[i]);
            draw_city_search();
        }
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

ConfigSheetResult draw_buttons()
{
    float width = display_scaled(80.0f), spacing = ImGui::GetStyle().ItemSpacing.x;
    // At the right of the window's inner width from the line's start: the content region's
    // own right edge moves with a horizontal scroll, and buttons placed by it would run off
    // (and widen the content) as the user scrolls.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 2 * width -
                         spacing);
    ConfigSheetResult result = SHEET_OPEN;
    if (ImGui::Button("OK", ImVec2(width, 0))) result = SHEET_OK;
    ui_report_item("sheet button", "OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(width, 0))) result = SHEET_CANCEL;
    ui_report_item("sheet button", "Cancel");
    return result;
}

// While Fetch in waits for its click the sheet steps aside into a small window in the lower
// right corner, where it covers little of the globe and none of the prompt above it; the city
// search stays in it, and Back (or Esc) returns to the whole sheet where it was.
void draw_picking_sheet()
{
    char title[64];
    snprintf(title, sizeof title, "%s##picking", CONFIG_SHEET_CAPTION);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    float margin = display_scaled(4), width = display_scaled(300);
    ImGui::SetNextWindowPos(
        ImVec2(vp->Pos.x + vp->Size.x - margin, vp->Pos.y + vp->Size.y - margin),
        ImGuiCond_Appearing, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, vp->Size.y));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin(title, nullptr, flags)) {
        ImGui::TextUnformatted("Click your place on the globe.");
        ui_report_item("sheet picking", "hint");
        draw_city_search();
        bool back = ImGui::Button("Back");
        ui_report_item("sheet button", "Back");
        if (back || shell_ui_escape_closes()) config_sheet_stop_picking();
    }
    ImGui::End();
}

} // namespace

ConfigSheetResult config_sheet_draw(int full_window)
{
    ConfigSheet *sheet = config_sheet();
    if (!sheet->open) {
        config_sheet_begin(sheet);
        if (setting_number(Setting::longitude) == SETTING_UNSET_COORDINATE ||
            setting_number(Setting::latitude) == SETTING_UNSET_COORDINATE)
            city_focus_frames = CITY_FOCUS_TRIES;
    }
    sheet_alone = full_window != 0;
    if (!full_window && config_sheet_picking()) {
        draw_picking_sheet();
        return SHEET_OPEN;
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_AlwaysAutoResize;
    bool open = true;
    bool *close_box = &open;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    if (full_window) {
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
        close_box = nullptr; // the system window's close box stands for Cancel
    } else {
        // Below the menu bar and no larger than the room there: what does not fit (a large
        // display scale in a small window) scrolls either way instead of lying beyond an edge.
        ImGui::SetNextWindowPos(vp->GetWorkCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), vp->WorkSize);
        flags |= ImGuiWindowFlags_HorizontalScrollbar;
    }
    ConfigSheetResult result = SHEET_OPEN;
    if (ImGui::Begin(CONFIG_SHEET_CAPTION, close_box, flags)) {
        if (full_window) {
            // The window's size is fixed: the pages scroll above OK and Cancel, which stay in
            // sight however much a page grows (the city search's suggestions).
            const ImGuiStyle &style = ImGui::GetStyle();
            float below = ImGui::GetFrameHeight() + 2 * style.ItemSpacing.y + 1;
            ImGui::BeginChild("pages", ImVec2(0, -below));
            draw_pages(sheet);
            ImGui::EndChild();
        } else {
            draw_pages(sheet);
        }
        ImGui::Separator();
        result = draw_buttons();
        if (result == SHEET_OPEN && shell_ui_escape_closes()) result = SHEET_CANCEL;
    }
    ImGui::End();
    if (!open) result = SHEET_CANCEL;
    // The validators' message boxes block; they come after the window is complete.
    if (result == SHEET_OK) config_sheet_confirm(sheet, settings_table());
    if (result == SHEET_CANCEL) config_sheet_cancel(sheet);
    if (result != SHEET_OPEN) debug_text("sheet: closed, %s", result == SHEET_OK ? "OK" : "Cancel");
    return result;
}
