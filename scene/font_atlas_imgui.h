// The fonts of ImGui's one atlas, built in one place for the menus and dialogs and for the
// overlays: a base font with the glyphs of other installed fonts merged in for the scripts it
// lacks. Beyond a few small scripts, glyphs come as they are needed: the atlas holds what the
// glyph demand (base/glyph_demand) has seen, not whole CJK or symbol ranges. Main thread only,
// with the ImGui context of the window; one atlas at a time.
#pragma once

struct ImFont;
struct ImFontAtlas;

// Merged into every font where installed, in this order (the first that has a glyph gives it):
// DejaVu Sans (Latin, Greek, Cyrillic, Arabic, Hebrew, many symbols), Noto Sans CJK (Chinese,
// Japanese, Korean, from Debian's fonts-noto-cjk) and Symbola (emoji and other symbols, also
// past U+FFFF, from fonts-symbola). A missing file leaves those characters as ImGui's "?"; so
// does text that is not valid UTF-8, since U+FFFD is never in the atlas.
inline constexpr const char *FONT_MERGE_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char *FONT_CJK_FILE =
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr const char *FONT_SYMBOL_FILE =
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// Adds a font of that many pixels (the file's, or ImGui's built-in one for a null file) under
// the name, with the merged scripts, to the atlas; null when the file is missing (ImGui would
// stop the program on it) or the atlas is locked. The atlas texture is the caller's to rebuild.
ImFont *font_atlas_imgui_add(ImFontAtlas *atlas, const char *file, float pixels, const char *name);
// The font of that name in the atlas, or null.
ImFont *font_atlas_imgui_find(ImFontAtlas *atlas, const char *name);
// Brings the atlas's merged ranges up to the glyph demand. Returns 1 when they grew: the
// texture data is then out of date and the caller uploads the atlas again. 0 while the atlas
// is locked (between NewFrame and Render) or nothing new was asked for.
int font_atlas_imgui_refresh(ImFontAtlas *atlas);
// Uploads the atlas as the GL texture of ImGui's OpenGL 2 renderer (which must be initialised)
// and frees the pixels on the CPU side: the GPU holds the only copy, a later rebuild makes new
// ones.
void font_atlas_imgui_upload(ImFontAtlas *atlas);
