// people_window_imgui: the People window drawn with ImGui: a search field, the sort, and a
// clipped table of rows (swatch, nickname, place, new texts), so 10,000 users cost the rows
// that are seen. The logic is people_window.cpp.
#include "client/conversations.h"
#include "client/people_window.h"
#include "client/people_window_ui.h"

#include "base/display_scale.h"
#include "base/ui_debug.h"

#include <cstdio>
#include <imgui.h>

namespace
{

// Stays null until people_window_set_escape_check hands in a function; while it is null,
// people_window_escape returns 0 and Esc closes nothing here.
int (*escape_closes)(void) = nullptr;
// The 0.0f for right makes first_place put the window at the left edge, 40 scaled pixels below the
// top of the work area.
const WindowPlaceSettings PEOPLE_PLACE = {Setting::people_last_x,
                                          Setting::people_last_y,
                                          Setting::people_last_width,
                                          Setting::people_last_height,
                                          0.0f,
                                          40.0f};

void menu_bar()
{
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu("History")) {
        if (ImGui::MenuItem("Clear history")) conversations_clear_history();
        ui_report_item("people menu item", "Clear history");
        ImGui::EndMenu();
    }
    ui_report_item("people menu", "History");
    ImGui::EndMenuBar();
}

// Only writes the query and the sort into the window's state; people_window_rows compares them
// with what the view was made of, so this has to run before the rows are drawn for a change to
// show in the same frame.
void search_and_sort(PeopleWindow *w)
{
    ImGui::SetNextItemWidth(-1.0f);
    // people_window_draw clears view_made while the window is closed, so an opened window starts
    // with the cursor in the search field. The focus call applies to the next widget and must stay
    // directly before the input.
    if (!w->view_made) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextWithHint("##search", "nickname or city", w->query, sizeof w->query);
    ui_report_item("people field", "search");
    static const char *const sorts[] = {"Nickname", "Distance", "Last activity"};
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Sort by");
    for (int i = 0; i < 3; i++) {
        ImGui::SameLine();
        if (ImGui::RadioButton(sorts[i], w->sort == i)) w->sort = i;
        ui_report_item("people sort", sorts[i]);
    }
}

void row(PeopleWindow *w, const Person *p, bool report)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The user id keeps ImGui's ids apart when two users share a nickname, and a row keeps its id
    // when sorting moves it.
    ImGui::PushID((int)p->user_id);
    ImVec4 colour((float)p->r / 255.0f, (float)p->g / 255.0f, (float)p->b / 255.0f, 1.0f);
    ImGui::ColorButton("##swatch", colour, ImGuiColorEditFlags_NoTooltip,
                       ImVec2(display_scaled(12), display_scaled(12)));
    ImGui::SameLine();
    bool selected = w->selected == p->user_id;
    // The selectable spans the columns, so a click on the place or the unread count picks the user
    // too. A double click picks him first and then opens the conversation.
    if (ImGui::Selectable(p->nickname, selected,
                          ImGuiSelectableFlags_SpanAllColumns |
                              ImGuiSelectableFlags_AllowDoubleClick)) {
        people_window_pick(p->user_id, ImGui::GetTime());
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) people_window_activate(p->user_id);
    }
    if (report) ui_report_item("people row", p->nickname);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(p->place);
    ImGui::TableNextColumn();
    int unread = people_window_unread(p);
    if (unread > 0) ImGui::Text("new %d", unread);
    ImGui::PopID();
}

void table(PeopleWindow *w)
{
    // The rows are indexes into the people list, not user ids; people_at turns each into its
    // Person.
    const std::vector<int32_t> &rows = people_window_rows();
    ImGui::Text("%d of %d", (int)rows.size(), people_count());
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                            ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable;
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("people", 3, flags)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Nickname");
    ImGui::TableSetupColumn("Place");
    ImGui::TableSetupColumn("New", ImGuiTableColumnFlags_WidthFixed, display_scaled(48));
    ImGui::TableHeadersRow();
    // The tests find rows by their debug lines: a short list reports them all.
    bool report = rows.size() <= 40;
    ImGuiListClipper clipper;
    clipper.Begin((int)rows.size());
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++)
            row(w, people_at(rows[(size_t)i]), report);
    ImGui::EndTable();
}

// Enter opens the conversation with the one selected, or the one row the search left.
void enter_key(PeopleWindow *w)
{
    // The scrolling table is a child window that takes the focus when a row is clicked, so the
    // root window alone would miss Enter there.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) &&
        !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
        return;
    const std::vector<int32_t> &rows = people_window_rows();
    uint32_t id = w->selected;
    // A single remaining row wins over the selection: with user 3 selected and a search that
    // leaves only user 7, Enter opens 7. Otherwise the selected user opens even if the search
    // hides him, and id 0 opens nothing.
    if (rows.size() == 1) id = people_at(rows[0])->user_id;
    if (id) people_window_activate(id);
}

// Beside each other on a small window: the list at the left, the conversations at the right.
void first_place(const WindowPlaceSettings *s)
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    bool at_right = s->right > 0.0f;
    float x = at_right ? vp->WorkPos.x + vp->WorkSize.x - display_scaled(s->right)
                       : vp->WorkPos.x + display_scaled(8);
    // The pivot 1.0 places the window's right edge at x, so its width need not be known: in a work
    // area from 0 to 1280 with a scaled right of 20, that edge lands at 1260.
    ImGui::SetNextWindowPos(ImVec2(x, vp->WorkPos.y + display_scaled(s->top)), ImGuiCond_Appearing,
                            ImVec2(at_right ? 1.0f : 0.0f, 0.0f));
}

} // namespace

void place_window(const WindowPlaceSettings *s)
{
    int32_t x = setting_number(s->x), y = setting_number(s->y);
    // One coordinate still at the default is enough to fall back to first_place.
    // ImGuiCond_Appearing leaves the window free to be dragged afterwards.
    if (x != SETTING_DEFAULT_POSITION && y != SETTING_DEFAULT_POSITION)
        ImGui::SetNextWindowPos(ImVec2((float)x, (float)y), ImGuiCond_Appearing);
    else
        first_place(s);
    ImGui::SetNextWindowSize(
        ImVec2((float)setting_number(s->width), (float)setting_number(s->height)),
        ImGuiCond_Appearing);
}

void remember_window_place(const WindowPlaceSettings *s)
{
    ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // Compared in whole pixels, as the settings store them: 100.6 matches a stored 100 and writes
    // nothing. Both coordinates are written together, since place_window needs both.
    if ((int)at.x != setting_number(s->x) || (int)at.y != setting_number(s->y)) {
        setting_set_number(s->x, (int)at.x);
        setting_set_number(s->y, (int)at.y);
    }
    if ((int)size.x != setting_number(s->width) || (int)size.y != setting_number(s->height)) {
        setting_set_number(s->width, (int)size.x);
        setting_set_number(s->height, (int)size.y);
    }
}

void people_window_set_escape_check(int (*closes)(void))
{
    escape_closes = closes;
}

int people_window_escape()
{
    return escape_closes && escape_closes();
}

void people_window_draw()
{
    PeopleWindow *w = people_window();
    // Runs before the open check, so a highlight also ends on time while the window is closed.
    people_window_tick(ImGui::GetTime());
    if (!w->open) {
        w->view_made = 0;
        return;
    }
    place_window(&PEOPLE_PLACE);
    bool open = true;
    if (ImGui::Begin("People", &open,
                     ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings)) {
        menu_bar();
        search_and_sort(w);
        enter_key(w);
        table(w);
        remember_window_place(&PEOPLE_PLACE);
        if (people_window_escape()) open = false;
    }
    // ImGui needs End after every Begin, even one that returned false, so the close button and Esc
    // only clear the local flag and the toggle waits until here.
    ImGui::End();
    if (!open) people_window_toggle();
}
