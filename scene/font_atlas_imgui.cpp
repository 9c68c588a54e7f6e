#include "scene/font_atlas_imgui.h"

#include <imgui.h>

#include <cstring>
#include <unistd.h>

namespace
{

// Latin with its extensions, Greek, Cyrillic, Hebrew, Arabic and the general punctuation; the
// lists live as long as the atlas may rebuild.
const ImWchar script_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x05FF,
    0x0600, 0x06FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0,
};

// ImGui's Japanese ranges without U+FFFD: with that glyph in the font, text that is not valid
// UTF-8 would show it instead of the "?" it shows without.
const ImWchar *cjk_ranges(ImFontAtlas *atlas)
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
// Glyphs the font already has stay its own.
void merge_font(ImFontAtlas *atlas, const char *file, float pixels, const ImWchar *ranges)
{
    if (access(file, R_OK) != 0) return;
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 1; // thousands of CJK glyphs: keep the atlas small
    atlas->AddFontFromFileTTF(file, pixels, &merge, ranges);
}

} // namespace

ImFont *font_atlas_imgui_find(ImFontAtlas *atlas, const char *name)
{
    for (ImFont *f : atlas->Fonts)
        if (f->ConfigData && strcmp(f->ConfigData->Name, name) == 0) return f;
    return nullptr;
}

ImFont *font_atlas_imgui_add(ImFontAtlas *atlas, const char *file, float pixels, const char *name)
{
    if (atlas->Locked || (file && access(file, R_OK) != 0)) return nullptr;
    ImFontConfig config;
    config.SizePixels = pixels;
    strncpy(config.Name, name, sizeof(config.Name) - 1);
    ImFont *f = file ? atlas->AddFontFromFileTTF(file, pixels, &config, script_ranges)
                     : atlas->AddFontDefault(&config);
    if (!f) return nullptr;
    merge_font(atlas, FONT_MERGE_FILE, pixels, script_ranges);
    merge_font(atlas, FONT_CJK_FILE, pixels, cjk_ranges(atlas));
    return f;
}
