// conversations_window_imgui: one window with a tab for each open conversation: the texts
// both ways with their local times, and a field that sends with Enter. The logic is
// conversations.cpp.
#include "client/conversations.h"
#include "client/people_window_ui.h"

#include "base/display_scale.h"
#include "base/ui_debug.h"

#include <cstdio>
#include <imgui.h>

namespace
{

const WindowPlaceSettings CONVERSATIONS_PLACE = {Setting::conversations_last_x,
                                                 Setting::conversations_last_y,
                                                 Setting::conversations_last_width,
                                                 Setting::conversations_last_height,
                                                 8.0f,
                                                 150.0f};

void texts(const Conversation *c)
{
    // Keeps two rows free below the list, for the input field and the problem line under it. The
    // negative height passed to BeginChild means "up to this far from the bottom".
    float field_height = ImGui::GetFrameHeightWithSpacing() * 2.0f;
    ImGui::BeginChild("##texts", ImVec2(0, -field_height), true);
    // Read once, so that all the rows of this frame are measured against the same day.
    int64_t now = conversation_now();
    for (const ConversationText &t : c->texts) {
        char when[CONVERSATION_TIME_SIZE];
        conversation_time_text(t.time, now, when, (int)sizeof when);
        ImGui::TextDisabled("%s", when);
        ImGui::SameLine();
        ImVec4 who = t.outgoing ? ImVec4(0.6f, 0.8f, 1.0f, 1.0f) : ImVec4(1.0f, 0.85f, 0.5f, 1.0f);
        ImGui::TextColored(who, "%s", t.outgoing ? "me" : c->nickname.c_str());
        ImGui::SameLine();
        // Position 0 wraps at the right edge of the child window, so a long text needs no sideways
        // scrolling.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(t.text.c_str());
        ImGui::PopTextWrapPos();
    }
    // A new text scrolls into view unless the user has scrolled back to read.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

void field(Conversation *c)
{
    // The server's conversation is for reading; conversation_send would refuse it.
    if (c->kind != HISTORY_KIND_PERSON) return;
    ImGui::SetNextItemWidth(-1.0f);
    // Works because tab() clears to_front after this call. The focus is asked for once per
    // opening, and the user can then move it elsewhere.
    if (c->to_front) ImGui::SetKeyboardFocusHere();
    // ImGui counts the capacity in UTF-8 bytes, the unit of a message's limit.
    bool enter = ImGui::InputText("##say", c->field, DIALOG_TEXT_CAPACITY,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ui_report_item("conversation field", c->nickname.c_str());
    if (enter) {
        conversation_send(c);
        // Enter takes the focus off the field. The offset -1 gives it back to the item just drawn,
        // so the next text can be typed at once, or the refused one corrected.
        ImGui::SetKeyboardFocusHere(-1);
    }
    if (c->problem[0]) {
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", c->problem);
        ui_report_item("conversation problem", c->problem);
    }
}

void tab(Conversation *c, int index)
{
    char label[96];
    // ImGui makes the tab's identity from the part after "###" alone. "Ann (2)###conv0" and
    // "Ann###conv0" are therefore one tab, which stays selected when the count changes. The index
    // is steady because conversations are added at the end and removed all together.
    if (c->unread > 0)
        snprintf(label, sizeof label, "%s (%d)###conv%d", c->nickname.c_str(), c->unread, index);
    else
        snprintf(label, sizeof label, "%s###conv%d", c->nickname.c_str(), index);
    bool open = true;
    ImGuiTabItemFlags flags = c->to_front ? ImGuiTabItemFlags_SetSelected : 0;
    if (ImGui::BeginTabItem(label, &open, flags)) {
        // A text that arrives while its tab is in front is read as it comes.
        if (c->unread > 0 && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
            conversation_read(c);
        texts(c);
        field(c);
        // Cleared only once the tab's body has been drawn, so the request to select it stays up
        // until ImGui has followed it.
        c->to_front = 0;
        ImGui::EndTabItem();
    }
    // Closing a tab hides it; the conversation, its texts and its field stay in memory.
    if (!open) c->shown = 0;
}

} // namespace

void conversations_window_draw()
{
    // One pass before the window is begun: with no shown tab there is no window at all, and the
    // focus request has to come before Begin.
    bool any = false, front = false;
    for (int i = 0; i < conversations_count(); i++) {
        any = any || conversation_at(i)->shown;
        front = front || (conversation_at(i)->shown && conversation_at(i)->to_front);
    }
    if (!any) return;
    place_window(&CONVERSATIONS_PLACE);
    if (front) ImGui::SetNextWindowFocus();
    bool open = true;
    if (ImGui::Begin("Conversations", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::BeginTabBar("##conversations", ImGuiTabBarFlags_AutoSelectNewTabs)) {
            for (int i = 0; i < conversations_count(); i++)
                if (conversation_at(i)->shown) tab(conversation_at(i), i);
            ImGui::EndTabBar();
        }
        remember_window_place(&CONVERSATIONS_PLACE);
        if (people_window_escape()) open = false;
    }
    // End belongs to Begin whatever Begin returned, while EndTabBar and EndTabItem are called only
    // after a true result.
    ImGui::End();
    // Closing the window or pressing Escape hides all tabs, so the next frame finds nothing to
    // show.
    if (!open)
        for (int i = 0; i < conversations_count(); i++)
            conversation_at(i)->shown = 0;
}
