// The overlay text through ImGui: one monospaced font in the shared atlas, with the glyphs of
// other installed fonts merged in for the scripts it lacks (font_atlas_imgui); texts drawn on a
// translucent backdrop on the background draw list, so the menus and dialogs stay on top of them.
#include "scene/text_overlay_imgui.h"

#include "scene/font_atlas_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>

// The atlas cannot drop one font, so a recreated font is the same entry found by this name.
static const char overlay_font_name[] = "parvela overlay";
static ImFont *overlay_font;

inline constexpr int OVERLAY_TAB_COLUMNS = 8;
inline constexpr float OVERLAY_BACKDROP_MARGIN = 2.0f;                   // pixels left and right
inline constexpr ImU32 OVERLAY_BACKDROP_COLOUR = IM_COL32(0, 0, 0, 120); // black, half seen

int overlay_font_imgui_create()
{
    if (overlay_font) return 1;
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx) return 0;
    ImGuiIO &io = ImGui::GetIO();
    if (ImFont *f = font_atlas_imgui_find(io.Fonts, overlay_font_name)) {
        overlay_font = f;
        return 1;
    }
    // The first font of the atlas is the UI's default; the overlay font must not take its place.
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    ImFont *f =
        font_atlas_imgui_add(io.Fonts, OVERLAY_FONT_FILE, OVERLAY_FONT_PIXELS, overlay_font_name);
    if (!f) return 0;
    if (io.BackendRendererUserData) font_atlas_imgui_upload(io.Fonts);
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
    // A translucent backdrop keeps the line legible over the bright day side of the globe.
    float size = OVERLAY_FONT_PIXELS / sy;
    ImVec2 extent =
        overlay_font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.c_str(), line.c_str() + line.size());
    if (extent.x > 0.0f) {
        ImVec2 from(left / sx - OVERLAY_BACKDROP_MARGIN, top / sy);
        ImVec2 to(left / sx + extent.x + OVERLAY_BACKDROP_MARGIN, top / sy + extent.y);
        ImGui::GetBackgroundDrawList()->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w),
                                                     true);
        ImGui::GetBackgroundDrawList()->AddRectFilled(from, to, OVERLAY_BACKDROP_COLOUR);
        ImGui::GetBackgroundDrawList()->PopClipRect();
    }
    ImGui::GetBackgroundDrawList()->AddText(overlay_font, OVERLAY_FONT_PIXELS / sy,
                                            ImVec2(left / sx, top / sy), imgui_colour(colour),
                                            line.c_str(), line.c_str() + line.size(), 0.0f, &clip);
}
