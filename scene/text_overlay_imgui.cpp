// The overlay text through ImGui: one monospaced font in the shared atlas, with the glyphs of
// other installed fonts merged in for the scripts it lacks; texts drawn on a translucent
// backdrop on the background draw list, so the menus and dialogs stay on top of them.
#include "text_overlay_imgui.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <unistd.h>

// The atlas cannot drop one font, so a recreated font is the same entry found by this name.
static const char overlay_font_name[] = "parvela overlay";
static ImFont *overlay_font;

inline constexpr int OVERLAY_TAB_COLUMNS = 8;
inline constexpr float OVERLAY_BACKDROP_MARGIN = 2.0f;                   // pixels left and right
inline constexpr ImU32 OVERLAY_BACKDROP_COLOUR = IM_COL32(0, 0, 0, 120); // black, half seen

// Latin with its extensions, Greek, Cyrillic, Hebrew, Arabic and the general punctuation, for
// the mono font and DejaVu Sans after it; the lists live as long as the atlas may rebuild.
static const ImWchar script_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x05FF,
    0x0600, 0x06FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0,
};

// ImGui's Japanese ranges without U+FFFD: with that glyph in the font, text that is not valid
// UTF-8 would show it instead of the "?" it shows without.
static const ImWchar *cjk_ranges(ImFontAtlas *atlas)
{
    static ImVector<ImWchar> ranges;
    if (!ranges.empty()) return ranges.Data;
    for (const ImWchar *r = atlas->GetGlyphRangesJapanese(); r[0]; r += 2) {
        ImWchar first = r[0], last = r[1];
        if (first <= 0xFFFD && last >= 0xFFFD) {
            if (first < 0xFFFD) ranges.push_back(first), ranges.push_back(0xFFFC);
            if (last > 0xFFFD) ranges.push_back(0xFFFE), ranges.push_back(last);
            continue;
        }
        ranges.push_back(first);
        ranges.push_back(last);
    }
    ranges.push_back(0);
    return ranges.Data;
}

// Adds a font's glyphs of the ranges to the last font of the atlas, when the file exists.
static void merge_font(ImFontAtlas *atlas, const char *file, const ImWchar *ranges)
{
    if (access(file, R_OK) != 0) return;
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 1; // thousands of CJK glyphs: keep the atlas small
    atlas->AddFontFromFileTTF(file, OVERLAY_FONT_PIXELS, &merge, ranges);
}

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
    ImFont *f = io.Fonts->AddFontFromFileTTF(OVERLAY_FONT_FILE, OVERLAY_FONT_PIXELS, &config,
                                             script_ranges);
    if (!f) return 0;
    merge_font(io.Fonts, OVERLAY_MERGE_FONT_FILE, script_ranges);
    merge_font(io.Fonts, OVERLAY_CJK_FONT_FILE, cjk_ranges(io.Fonts));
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
