// The overlay text through ImGui: one monospaced font in the shared atlas, texts drawn on the
// background draw list so the menus and dialogs stay on top of them.
#include "text_overlay_imgui.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <unistd.h>

// The atlas cannot drop one font, so a recreated font is the same entry found by this name.
static const char overlay_font_name[] = "parvela overlay";
static ImFont *overlay_font;

inline constexpr int OVERLAY_TAB_COLUMNS = 8;

static ImFont *find_overlay_font(ImFontAtlas *atlas)
{
    for (ImFont *f : atlas->Fonts)
        if (f->ConfigData && strcmp(f->ConfigData->Name, overlay_font_name) == 0) return f;
    return nullptr;
}

int overlay_font_imgui_create()
{
    if (overlay_font) return 1;
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx) return 0;
    ImGuiIO &io = ImGui::GetIO();
    if (ImFont *f = find_overlay_font(io.Fonts)) {
        overlay_font = f;
        return 1;
    }
    // ImGui stops the program on a missing font file, so look first.
    if (io.Fonts->Locked || access(OVERLAY_FONT_FILE, R_OK) != 0) return 0;
    // The first font of the atlas is the UI's default; the overlay font must not take its place.
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    ImFontConfig config;
    strncpy(config.Name, overlay_font_name, sizeof(config.Name) - 1);
    ImFont *f = io.Fonts->AddFontFromFileTTF(OVERLAY_FONT_FILE, OVERLAY_FONT_PIXELS, &config);
    if (!f) return 0;
    if (io.BackendRendererUserData) {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        ImGui_ImplOpenGL2_CreateFontsTexture();
    }
    overlay_font = f;
    return 1;
}

void overlay_font_imgui_release()
{
    overlay_font = nullptr;
}

static ImU32 imgui_colour(uint32_t argb)
{
    return IM_COL32((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

// Tabs to the next multiple of eight columns, as the old text drawing expanded them.
static std::string expand_tabs(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p != '\t') {
            out += *p;
            continue;
        }
        do
            out += ' ';
        while (out.size() % OVERLAY_TAB_COLUMNS != 0);
    }
    return out;
}

void overlay_text_imgui_draw(const char *text, int left, int top, int right, int bottom,
                             uint32_t colour)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx || !ctx->WithinFrameScope || !overlay_font || right <= left || bottom <= top) return;
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    float sx = scale.x > 0.0f ? scale.x : 1.0f, sy = scale.y > 0.0f ? scale.y : 1.0f;
    ImVec4 clip(left / sx, top / sy, right / sx, bottom / sy);
    std::string line = expand_tabs(text);
    ImGui::GetBackgroundDrawList()->AddText(overlay_font, OVERLAY_FONT_PIXELS / sy,
                                            ImVec2(left / sx, top / sy), imgui_colour(colour),
                                            line.c_str(), line.c_str() + line.size(), 0.0f, &clip);
}
