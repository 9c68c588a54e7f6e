// message_dialogs_imgui: the send, incoming and announce dialogs drawn with ImGui. The logic
// (what the fields hold, what a button does) is message_dialogs.cpp; this file only lays the
// controls out and reports the events. Window positions are window pixels, the place the
// settings keep.
#include "client/message_dialogs.h"
#include "client/message_dialogs_ui.h"

#include "base/display_scale.h"
#include "base/ui_debug.h"
#include "resources/menus.h"

#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

namespace
{

enum DialogEvent { EVENT_NONE, EVENT_SEND, EVENT_FIND, EVENT_CLOSE };

int (*escape_closes)(void) = nullptr;

template <typename T> void wipe_vector(ImVector<T> &v)
{
    if (v.Data) explicit_bzero(v.Data, (size_t)v.Capacity * sizeof(T));
}

// ImGui edits a field in copies of its own (the UTF-16 edit buffer, a UTF-8 mirror, the text
// at activation, the undo records) and keeps them after the field is gone; so does its queue
// of typed characters. A closed dialog's texts, the password above all, must not stay there.
void wipe_ui_edit_state()
{
    ImGuiContext *g = ImGui::GetCurrentContext();
    if (!g) return;
    ImGui::ClearActiveID();
    ImGuiInputTextState &state = g->InputTextState;
    wipe_vector(state.TextW);
    wipe_vector(state.TextA);
    wipe_vector(state.InitialTextA);
    state.ClearFreeMemory();
    explicit_bzero(&state.Stb, sizeof state.Stb);
    state.ID = 0;
    state.CurLenW = state.CurLenA = 0;
    state.TextAIsValid = false;
    wipe_vector(g->IO.InputQueueCharacters);
}

void close_and_wipe(MessageDialog *d)
{
    close_dialog(d);
    wipe_ui_edit_state();
}

// The remaining bytes of a field that takes capacity - 1 of them.
void bytes_left(const char *text, int capacity)
{
    char line[32];
    snprintf(line, sizeof line, "%d bytes left", capacity - 1 - (int)strlen(text));
    ImGui::TextUnformatted(line);
    ui_report_item("dialog label", line);
}

constexpr float TEXT_WIDTH = 320.0f;
constexpr float TEXT_HEIGHT = 72.0f;
constexpr float FIELD_WIDTH = 96.0f;
constexpr float BUTTON_WIDTH = 80.0f;

const char *dialog_title(int32_t kind)
{
    return kind == MESSAGE_DIALOG_INCOMING ? "IncomingMessage" : "SendMessage";
}

bool button(const char *resource_label, const char *id)
{
    char label[64], full[96];
    menu_label_text(resource_label, label, sizeof label);
    snprintf(full, sizeof full, "%s##%s", label, id);
    bool clicked = ImGui::Button(full, ImVec2(display_scaled(BUTTON_WIDTH), 0));
    ui_report_item("dialog button", label);
    return clicked;
}

void read_only_field(const char *id, char *text, int size, float width)
{
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, text, (size_t)size, ImGuiInputTextFlags_ReadOnly);
}

// "To"/"From", id, nickname; "Lo", "La" and Find.
DialogEvent addressee_rows(MessageDialog *d, const char *caption)
{
    ImGui::TextUnformatted(caption);
    ImGui::SameLine(display_scaled(48));
    ImGui::SetNextItemWidth(display_scaled(FIELD_WIDTH));
    ImGui::InputText("##user", d->user_field, sizeof d->user_field,
                     ImGuiInputTextFlags_CharsDecimal);
    ImGui::SameLine();
    read_only_field("##nickname", d->nickname, (int)sizeof d->nickname,
                    display_scaled(TEXT_WIDTH - FIELD_WIDTH - 56));
    ImGui::TextUnformatted("Lo");
    ImGui::SameLine(display_scaled(48));
    read_only_field("##lo", d->longitude, (int)sizeof d->longitude, display_scaled(FIELD_WIDTH));
    ImGui::SameLine();
    ImGui::TextUnformatted("La");
    ImGui::SameLine();
    read_only_field("##la", d->latitude, (int)sizeof d->latitude, display_scaled(FIELD_WIDTH));
    ImGui::SameLine();
    return button("Find", "find") ? EVENT_FIND : EVENT_NONE;
}

DialogEvent send_and_cancel()
{
    if (button("Send(&S)", "send")) return EVENT_SEND;
    ImGui::SameLine();
    if (button("Cancel", "cancel")) return EVENT_CLOSE;
    return EVENT_NONE;
}

// The received text, read-only and wrapped at the dialog's width.
void received_text(const MessageDialog *d, ImVec2 size)
{
    ImGui::BeginChild("##received", size, true);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(d->received);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

// A new dialog takes the keyboard in the field the user writes first: the password of an
// announcement, the text of the others.
void focus_on_first_frame(const MessageDialog *d)
{
    if (!d->shown) ImGui::SetKeyboardFocusHere();
}

DialogEvent controls(MessageDialog *d)
{
    DialogEvent e = EVENT_NONE;
    const ImVec2 text_size(display_scaled(TEXT_WIDTH + 48), display_scaled(TEXT_HEIGHT));
    switch (d->kind) {
    case MESSAGE_DIALOG_SEND: e = addressee_rows(d, "To"); break;
    case MESSAGE_DIALOG_INCOMING:
        e = addressee_rows(d, "From");
        received_text(d, text_size);
        break;
    case MESSAGE_DIALOG_ANNOUNCE:
        ImGui::TextUnformatted("Password");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(display_scaled(TEXT_WIDTH - 40));
        focus_on_first_frame(d);
        // Masked on screen; ImGui also refuses to copy a password field to the clipboard.
        ImGui::InputText("##password", d->password, DIALOG_PASSWORD_CAPACITY,
                         ImGuiInputTextFlags_Password);
        break;
    }
    if (d->kind != MESSAGE_DIALOG_ANNOUNCE) focus_on_first_frame(d);
    // ImGui counts the capacity in UTF-8 bytes, the unit of a message's limit.
    ImGui::InputTextMultiline("##text", d->text, DIALOG_TEXT_CAPACITY, text_size);
    ui_report_item("dialog field", "text");
    // Beside the buttons and under them, so that the fields above keep their places.
    DialogEvent buttons = send_and_cancel();
    ImGui::SameLine();
    bytes_left(d->text, DIALOG_TEXT_CAPACITY);
    if (d->problem[0]) {
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", d->problem);
        ui_report_item("dialog problem", d->problem);
    }
    return e != EVENT_NONE ? e : buttons;
}

// The first frame places the window: the stored place of its kind, or a cascade.
void place_first_frame(const MessageDialog *d, int index)
{
    ImVec2 at;
    if (d->has_place) {
        at = ImVec2((float)d->x, (float)d->y);
    } else {
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        float step = 24.0f * (float)(index % 10);
        at = ImVec2(vp->WorkPos.x + display_scaled(40.0f + step),
                    vp->WorkPos.y + display_scaled(40.0f + step));
    }
    ImGui::SetNextWindowPos(at, ImGuiCond_Always);
    ImGui::SetNextWindowFocus();
}

void note_position(MessageDialog *d, ImVec2 at)
{
    int x = (int)at.x, y = (int)at.y;
    if (!d->shown) {
        d->shown = 1;
        d->x = x;
        d->y = y;
    } else if (x != d->x || y != d->y) {
        message_dialog_moved(d, x, y);
    }
}

DialogEvent draw_dialog(MessageDialog *d)
{
    int index = message_dialog_index(d);
    char title[64];
    // The entry's index keeps the ImGui window apart from every other open dialog.
    snprintf(title, sizeof title, "%s###msgdlg%d", dialog_title(d->kind), index);
    if (!d->shown) place_first_frame(d, index);
    bool open = true;
    DialogEvent e = EVENT_NONE;
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title, &open, flags)) {
        e = controls(d);
        // Esc closes the dialog in front, as its Cancel would.
        if (escape_closes && escape_closes()) e = EVENT_CLOSE;
    }
    ImVec2 at = ImGui::GetWindowPos();
    ImGui::End();
    note_position(d, at);
    return open ? e : EVENT_CLOSE;
}

} // namespace

void message_dialogs_set_escape_check(int (*closes)(void))
{
    escape_closes = closes;
}

void message_dialogs_draw()
{
    // The walk may close the dialog it stands on (Send, Cancel); the table allows that.
    for (MessageDialog *d = message_dialog_first(); d; d = message_dialog_next(d)) {
        switch (draw_dialog(d)) {
        case EVENT_NONE: break;
        case EVENT_SEND:
            if (message_dialog_send(d)) wipe_ui_edit_state();
            break;
        case EVENT_FIND: message_dialog_find(d); break;
        case EVENT_CLOSE: close_and_wipe(d); break;
        }
    }
}
