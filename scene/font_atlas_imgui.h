// The fonts of ImGui's one atlas, built in one place for the menus and dialogs and for the
// overlays: a base font with the glyphs of other installed fonts merged in for the scripts it
// lacks. Main thread only, with the ImGui context of the window.
#pragma once

struct ImFont;
struct ImFontAtlas;

// Merged into every font where installed: DejaVu Sans (Latin, Greek, Cyrillic, Arabic, Hebrew)
// and Noto Sans CJK (kana and the common kanji, from Debian's fonts-noto-cjk). A missing file
// leaves those characters as ImGui's "?"; so does text that is not valid UTF-8, since U+FFFD
// is left out of every range.
inline constexpr const char *FONT_MERGE_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char *FONT_CJK_FILE =
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Adds a font of that many pixels (the file's, or ImGui's built-in one for a null file) under
// the name, with the merged scripts, to the atlas; null when the file is missing (ImGui would
// stop the program on it) or the atlas is locked. The atlas texture is the caller's to rebuild.
ImFont *font_atlas_imgui_add(ImFontAtlas *atlas, const char *file, float pixels, const char *name);
// The font of that name in the atlas, or null.
ImFont *font_atlas_imgui_find(ImFontAtlas *atlas, const char *name);
