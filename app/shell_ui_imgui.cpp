#include "app/shell_ui.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/menu_state.h"
#include "app/version_picture_gl.h"
#include "base/control_ids.h"
#include "base/debug_text.h"
#include "base/display_scale.h"
#include "base/glyph_demand.h"
#include "base/settings.h"
#include "base/ui_debug.h"
#include "resources/dialogs.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"

#include "client/incoming_queue.h"
#include "scene/font_atlas_imgui.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <cctype>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

namespace
{

// A dialog that opens comes to the front with the keyboard (Esc then closes it).
void focus_when_opening(int *was_open)
{
    if (!*was_open) ImGui::SetNextWindowFocus();
    *was_open = 1;
}

// The UI font is ImGui's built-in one with the scripts of the installed fonts merged in
// (scene/font_atlas_imgui); its size at the display scale fixes the menu bar's height before
// any frame.
constexpr float UI_FONT_SIZE = 13.0f;
constexpr const char *UI_FONT_NAME = "parvela ui";
constexpr int MAX_EXTRA_WINDOWS = 8;

void (*extra_windows[MAX_EXTRA_WINDOWS])(void);
int extra_window_count = 0;
bool frame_open = false;

// Skips a closed popup's items up to its end marker.
int skip_popup(const MenuResource *menu, int i)
{
    int depth = 0;
    for (; i < menu->count; i++) {
        if (menu->items[i].kind == MENU_POPUP) depth++;
        if (menu->items[i].kind == MENU_POPUP_END && --depth == 0) return i;
    }
    return i;
}

// The Alt mnemonics of the labels ("File(&F)"): Alt and the letter open that menu or run that
// bar command; in an open menu the letter (with Alt or without) runs the item.
char mnemonic_of(const char *label)
{
    const char *amp = strchr(label, '&');
    return amp && amp[1] ? (char)tolower((unsigned char)amp[1]) : '\0';
}

// Keys pressed since the last frame, taken from the events: a tap shorter than a frame
// reaches ImGui as no press at all.
struct PressedKeys {
    char letter;
    int alt, ctrl, escape;
};
PressedKeys pressed = {}, frame_keys = {};

char bar_letter = '\0', item_letter = '\0';

// One item of the menu resource; returns the command id clicked, or 0.
int draw_menu_item(const MenuItem &item, const MenuState *state)
{
    char label[64];
    menu_label_text(item.label, label, sizeof label);
    bool enabled = !menu_item_grayed(state, item.id);
    bool checked = menu_item_checked(state, item.id);
    bool clicked = false;
    switch (item.kind) {
    case MENU_COMMAND:
        clicked = ImGui::MenuItem(label, menu_label_shortcut(item.label), checked, enabled);
        ui_report_item("menu item", label);
        if (!clicked && enabled && item_letter && item_letter == mnemonic_of(item.label)) {
            clicked = true;
            ImGui::CloseCurrentPopup();
        }
        return clicked ? item.id : 0;
    case MENU_BAR_COMMAND:
        clicked = ImGui::MenuItem(label, nullptr, false, enabled);
        ui_report_item("menu bar", label);
        if (enabled && bar_letter && bar_letter == mnemonic_of(item.label)) clicked = true;
        return clicked ? item.id : 0;
    case MENU_SEPARATOR: ImGui::Separator(); return 0;
    case MENU_POPUP_END: ImGui::EndMenu(); return 0;
    case MENU_POPUP: return 0;
    }
    return 0;
}

void read_mnemonic_keys()
{
    const ImGuiIO &io = ImGui::GetIO();
    char letter = frame_keys.letter;
    // A text field keeps its letters; Alt+letter stays the menu's.
    bool typing = io.WantTextInput && !frame_keys.alt;
    bar_letter = frame_keys.alt && !frame_keys.ctrl ? letter : '\0';
    item_letter = typing || frame_keys.ctrl ? '\0' : letter;
}

// The bar's own entries (its menus and commands) wrap into further rows where the window is
// too narrow for them (a large display scale), so none is cut off or out of reach.
constexpr int MAX_BAR_ROWS = 8;

// The width of an entry on the bar, as ImGui lays it out: its label and an item spacing on
// either side.
float bar_entry_width(const char *resource_label)
{
    char label[64];
    menu_label_text(resource_label, label, sizeof label);
    const ImFont *font =
        ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (!font) return 0.0f;
    const ImGuiStyle &style = ImGui::GetStyle();
    float text =
        font->CalcTextSizeA(font->FontSize * ImGui::GetIO().FontGlobalScale, FLT_MAX, 0.0f, label)
            .x;
    return text + 2.0f * style.ItemSpacing.x;
}

bool is_bar_entry(const MenuItem &item)
{
    return item.kind == MENU_POPUP || item.kind == MENU_BAR_COMMAND;
}

// The row of each bar entry (row_of[i] for the entry at item i) for a bar of that width; the
// number of rows. A row takes at least one entry, however narrow the window.
int lay_out_bar(const MenuResource *menu, float width, int *row_of)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    float start = ImMax(style.WindowPadding.x, style.ItemSpacing.x) - 0.5f * style.ItemSpacing.x;
    float x = start;
    int row = 0, in_row = 0;
    for (int i = 0; i < menu->count; i++) {
        const MenuItem &item = menu->items[i];
        if (!is_bar_entry(item)) continue;
        float w = bar_entry_width(item.label);
        if (in_row > 0 && x + w > width && row + 1 < MAX_BAR_ROWS) {
            row++;
            x = start;
            in_row = 0;
        }
        x += w;
        in_row++;
        if (row_of) row_of[i] = row;
        if (item.kind == MENU_POPUP) i = skip_popup(menu, i);
    }
    return row + 1;
}

float bar_row_height()
{
    ImGuiStyle style;
    style.ScaleAllSizes(display_scale());
    return display_scaled(UI_FONT_SIZE) + 2.0f * style.FramePadding.y;
}

// Rows after the first are bars of their own below it, as the main menu bar is one above the
// work area.
bool begin_bar_row(int row)
{
    if (row == 0) return ImGui::BeginMainMenuBar();
    char name[32];
    snprintf(name, sizeof name, "##MenuBarRow%d", row);
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar;
    if (!ImGui::BeginViewportSideBar(name, nullptr, ImGuiDir_Up, ImGui::GetFrameHeight(), flags)) {
        ImGui::End();
        return false;
    }
    if (ImGui::BeginMenuBar()) return true;
    ImGui::End();
    return false;
}

void end_bar_row(int row)
{
    if (row == 0) {
        ImGui::EndMainMenuBar();
        return;
    }
    ImGui::EndMenuBar();
    ImGui::End();
}

void draw_menu_bar(const MenuResource *menu, const MenuState *state)
{
    read_mnemonic_keys();
    // Alt and a letter of the bar is for the bar alone, not also for an item of the menu
    // it opens.
    for (int i = 0; bar_letter && i < menu->count; i++)
        if (menu->items[i].kind != MENU_COMMAND && bar_letter == mnemonic_of(menu->items[i].label))
            item_letter = '\0';
    static int row_of[256];
    if (menu->count > (int)(sizeof row_of / sizeof row_of[0])) return;
    int rows = lay_out_bar(menu, ImGui::GetMainViewport()->Size.x, row_of);
    int clicked = 0;
    for (int row = 0; row < rows; row++) {
        if (!begin_bar_row(row)) continue;
        for (int i = 0; i < menu->count; i++) {
            const MenuItem &item = menu->items[i];
            if (!is_bar_entry(item) || row_of[i] != row) {
                if (item.kind == MENU_POPUP) i = skip_popup(menu, i);
                continue;
            }
            if (item.kind == MENU_POPUP) {
                char label[64];
                menu_label_text(item.label, label, sizeof label);
                if (bar_letter && bar_letter == mnemonic_of(item.label)) {
                    ImGui::OpenPopup(label);
                    debug_text("menu: %s opened by its mnemonic", label);
                }
                // An open menu's item rectangle is no longer the last item: report closed ones.
                if (!ImGui::BeginMenu(label)) {
                    ui_report_item("menu bar", label);
                    i = skip_popup(menu, i);
                    continue;
                }
                // The open menu's items up to its end, which closes it.
                for (i++; i < menu->count; i++) {
                    int id = draw_menu_item(menu->items[i], state);
                    if (id != 0) clicked = id;
                    if (menu->items[i].kind == MENU_POPUP_END) break;
                }
                continue;
            }
            int id = draw_menu_item(item, state);
            if (id != 0) clicked = id;
        }
        end_bar_row(row);
    }
    // Commands run after the bar is complete, so a command may open or close windows freely.
    if (clicked != 0) command_dispatch(clicked);
}

void draw_dialog_controls(const DialogResource *d, bool *open)
{
    for (int i = 0; i < d->count; i++) {
        const DialogControl &c = d->controls[i];
        switch (c.kind) {
        case DIALOG_PICTURE: {
            unsigned texture = version_picture_texture();
            float side = static_cast<float>(version_picture_side());
            if (texture) ImGui::Image((ImTextureID)(intptr_t)texture, ImVec2(side, side));
            break;
        }
        case DIALOG_TEXT: ImGui::TextUnformatted(c.text); break;
        case DIALOG_BUTTON:
            if (ImGui::Button(c.text, ImVec2(display_scaled(80), 0)) &&
                (c.id == IDOK || c.id == IDCANCEL))
                *open = false;
            ui_report_item("version button", c.text);
            break;
        }
    }
}

// The Version dialog: modeless, at most one; OK or its close box forgets it.
void draw_version_dialog()
{
    static int was_open = 0;
    Application *app = application();
    if (!app->version_dialog_open) {
        was_open = 0;
        return;
    }
    focus_when_opening(&was_open);
    const DialogResource *d = dialog_resource(IDD_VERSION);
    bool open = true;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(d->title, &open, flags)) {
        draw_dialog_controls(d, &open);
        if (shell_ui_escape_closes()) open = false;
    }
    ImGui::End();
    if (!open) {
        app->version_dialog_open = 0;
        debug_text("version dialog: closed");
    }
}

// Help > Keys: the keys and mouse moves, since F1 belongs to the stored views.
void draw_keys_window()
{
    static int was_open = 0;
    Application *app = application();
    if (!app->keys_window_open) {
        was_open = 0;
        return;
    }
    focus_when_opening(&was_open);
    bool open = true;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(HELP_KEYS_TITLE, &open, flags)) {
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg)) {
            for (int i = 0; i < help_key_count; i++) {
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(help_keys[i].keys);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(help_keys[i].action);
            }
            ImGui::EndTable();
        }
        if (ImGui::Button("OK", ImVec2(display_scaled(80), 0))) open = false;
        ui_report_item("keys button", "OK");
        if (shell_ui_escape_closes()) open = false;
    }
    ImGui::End();
    if (!open) {
        app->keys_window_open = 0;
        debug_text("keys window: closed");
    }
}

// Exit while unread messages wait: the user says whether to go; the texts are in the day's
// log either way, except those the log could not take, which go with the program.
void draw_exit_confirm()
{
    static int was_open = 0;
    Application *app = application();
    if (!app->exit_confirm_open) {
        was_open = 0;
        return;
    }
    focus_when_opening(&was_open);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    bool open = true, leave = false;
    if (ImGui::Begin(EXIT_CONFIRM_TITLE, &open, flags)) {
        int unread = incoming_length(), unlogged = incoming_unlogged_length();
        ImGui::Text("%d unread message%s wait%s in the incoming queue.", unread,
                    unread == 1 ? "" : "s", unread == 1 ? "s" : "");
        if (unlogged > 0)
            ImGui::Text("%d of them could not be written to the day's log and will be lost.",
                        unlogged);
        else
            ImGui::TextUnformatted("They are in the day's log (msg_YYYYMMDD.txt) either way.");
        leave = ImGui::Button("Exit", ImVec2(display_scaled(80), 0));
        ui_report_item("exit button", "Exit");
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(display_scaled(80), 0))) open = false;
        ui_report_item("exit button", "Cancel");
        if (shell_ui_escape_closes()) open = false;
    }
    ImGui::End();
    if (leave || !open) {
        app->exit_confirm_open = 0;
        debug_text("exit: %s", leave ? "confirmed" : "cancelled");
    }
    if (leave) main_window_close();
}

// The size grip in the window's bottom-right corner: the way to resize it where no window
// manager does (a bare X server) or where it must keep the size fixed (window_style.h).
constexpr float SIZE_GRIP_SIDE = 16.0f;
SDL_Window *ui_window = nullptr;

// The top-left corner stays, so the mouse in window pixels moves as on the screen; its events
// stay with the window while the button is held (ImGui captures the mouse), also beyond its
// edge. The pointer as the events left it: X's global query may lag behind synthetic input.
struct GripDrag {
    int mouse_x, mouse_y, width, height;
};

void resize_by_grip(const GripDrag &from)
{
    int min_w = 0, min_h = 0, w = 0, h = 0, mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    SDL_GetWindowMinimumSize(ui_window, &min_w, &min_h);
    SDL_GetWindowSize(ui_window, &w, &h);
    int to_w = ImMax(from.width + mx - from.mouse_x, ImMax(min_w, 1));
    int to_h = ImMax(from.height + my - from.mouse_y, ImMax(min_h, 1));
    if (to_w != w || to_h != h) SDL_SetWindowSize(ui_window, to_w, to_h);
}

void draw_size_grip()
{
    static GripDrag drag;
    if (!ui_window) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    float side = display_scaled(SIZE_GRIP_SIDE);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - side, vp->Pos.y + vp->Size.y - side));
    ImGui::SetNextWindowSize(ImVec2(side, side));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##size grip", nullptr, flags)) {
        ImGui::InvisibleButton("grip", ImVec2(side, side));
        ui_report_item("size grip", "window");
        if (ImGui::IsItemActivated()) {
            SDL_GetMouseState(&drag.mouse_x, &drag.mouse_y);
            SDL_GetWindowSize(ui_window, &drag.width, &drag.height);
        }
        if (ImGui::IsItemActive()) resize_by_grip(drag);
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
        // Shown only under the mouse: the globe's corner stays the globe's otherwise.
        bool shown = ImGui::IsItemHovered() || ImGui::IsItemActive();
        ImU32 colour = ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ResizeGripActive
                                                                : ImGuiCol_ResizeGripHovered);
        ImVec2 corner = ImGui::GetItemRectMax();
        ImDrawList *draw = ImGui::GetWindowDrawList();
        for (int i = 1; shown && i <= 3; i++) {
            float d = side * 0.3f * (float)i;
            draw->AddLine(ImVec2(corner.x - d, corner.y - 1), ImVec2(corner.x - 1, corner.y - d),
                          colour, display_scaled(1.5f));
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void draw_modeless_sheet()
{
    Application *app = application();
    if (!app->config_sheet_open) return;
    if (config_sheet_draw(0) != SHEET_OPEN) app->config_sheet_open = 0;
}

// Drawable pixels per window pixel (above 1 where the system scales windows itself).
float framebuffer_density(SDL_Window *window)
{
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (ww <= 0 || dw <= ww) return 1.0f;
    return (float)dw / (float)ww;
}

// Glyphs come as the characters do (scene/font_atlas_imgui): typed ones are seen here before
// the frame that shows them, pasted ones as ImGui reads the clipboard, the settings' texts
// (a nickname in any script) at the start.
const char *(*read_clipboard)(void *) = nullptr;

const char *clipboard_with_glyphs(void *user)
{
    const char *text = read_clipboard ? read_clipboard(user) : nullptr;
    if (text) glyph_demand_add_text(text, (int)strlen(text));
    return text;
}

void ask_glyphs_of_settings()
{
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        const SettingEntry &e = settings_table()[i];
        if (e.type == SETTING_TEXT_TYPE) glyph_demand_add_text(e.text, (int)strlen(e.text));
    }
}

// Before NewFrame, while the atlas may change: this frame draws what was typed since the last.
void update_glyphs()
{
    ImGuiIO &io = ImGui::GetIO();
    for (ImWchar c : io.InputQueueCharacters)
        glyph_demand_add_code_point(c);
    if (!font_atlas_imgui_refresh(io.Fonts)) return;
    font_atlas_imgui_upload(io.Fonts);
    ImFont *ui = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    debug_text("font atlas: %d glyphs, %dx%d", ui ? ui->Glyphs.Size : 0, io.Fonts->TexWidth,
               io.Fonts->TexHeight);
}

} // namespace

int shell_ui_escape_closes()
{
    return frame_keys.escape && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
}

int shell_ui_menu_bar_height()
{
    return static_cast<int>(bar_row_height());
}

int shell_ui_menu_bar_height_at(int width)
{
    if (!ImGui::GetCurrentContext()) return shell_ui_menu_bar_height();
    const MenuResource *menu = menu_resource(main_menu_resource());
    int rows = menu ? lay_out_bar(menu, (float)width, nullptr) : 1;
    return rows * shell_ui_menu_bar_height();
}

int shell_ui_init(SDL_Window *window, void *gl_context)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Window places are settings of ours; ImGui must not write an imgui.ini into the
    // working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(display_scale());
    // ImGui lays out in window pixels; where the drawable has more of them (HiDPI under
    // Wayland), the glyphs are made at the drawable's size and drawn back down, to stay sharp.
    float density = framebuffer_density(window);
    io.FontGlobalScale = 1.0f / density;
    // First font = the UI's; the overlay font comes after.
    if (!font_atlas_imgui_add(io.Fonts, nullptr, display_scaled(UI_FONT_SIZE) * density,
                              UI_FONT_NAME))
        return 0;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) return 0;
    ui_window = window;
    if (!ImGui_ImplOpenGL2_Init()) return 0;
    read_clipboard = io.GetClipboardTextFn;
    io.GetClipboardTextFn = clipboard_with_glyphs;
    ask_glyphs_of_settings();
    font_atlas_imgui_refresh(io.Fonts);
    font_atlas_imgui_upload(io.Fonts);
    return 1;
}

void shell_ui_shutdown()
{
    if (!ImGui::GetCurrentContext()) return;
    if (frame_open) ImGui::EndFrame();
    frame_open = false;
    version_picture_release();
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    ui_window = nullptr;
}

void shell_ui_leave_cursor_alone(int on)
{
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO &io = ImGui::GetIO();
    if (on)
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
}

void shell_ui_event(const SDL_Event *e)
{
    ImGui_ImplSDL2_ProcessEvent(e);
    if (e->type != SDL_KEYDOWN || e->key.repeat) return;
    SDL_Scancode code = e->key.keysym.scancode;
    if (code == SDL_SCANCODE_ESCAPE) pressed.escape = 1;
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        pressed.letter = (char)('a' + (code - SDL_SCANCODE_A));
        pressed.alt = (e->key.keysym.mod & KMOD_ALT) != 0;
        pressed.ctrl = (e->key.keysym.mod & KMOD_CTRL) != 0;
    }
}

int shell_ui_wants_keyboard()
{
    return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
}

void shell_ui_add_window(void (*draw)(void))
{
    if (extra_window_count < MAX_EXTRA_WINDOWS) extra_windows[extra_window_count++] = draw;
}

void shell_ui_begin_frame(int with_menu)
{
    // A frame whose drawing never reached the present (an unusable device) is closed here.
    shell_ui_end_frame();
    update_glyphs();
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    frame_open = true;
    frame_keys = pressed;
    pressed = {};
    if (with_menu) draw_menu_bar(menu_resource(main_menu_resource()), main_menu_state());
    if (with_menu) draw_size_grip();
    draw_version_dialog();
    draw_keys_window();
    draw_exit_confirm();
    draw_modeless_sheet();
    for (int i = 0; i < extra_window_count; i++)
        extra_windows[i]();
}

void shell_ui_render()
{
    if (!frame_open) return;
    ImGui::Render();
    frame_open = false;
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

void shell_ui_end_frame()
{
    if (!frame_open) return;
    ImGui::EndFrame();
    frame_open = false;
}
