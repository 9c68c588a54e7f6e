// The UI font of the menus and dialogs on a real (offscreen) GL context: a nickname in kanji,
// hanzi, Hangul or emoji draws the glyphs of the installed font that has them, as much ink as
// that font's own rendering of them, not the "?" of a font without them; text that is not
// UTF-8 still falls back to "?". Glyphs past the small scripts come once a text asks for them.
#include "scene/font_atlas_imgui.h"

#include "base/glyph_demand.h"

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int W = 200, H = 80;
constexpr float PIXELS = 26.0f; // the UI font at display scale 2

class UiFont : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access(FONT_CJK_FILE, R_OK) != 0) GTEST_SKIP() << "no " << FONT_CJK_FILE;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(W, H);
        io.IniFilename = nullptr;
        glyph_demand_reset();
        font = font_atlas_imgui_add(io.Fonts, nullptr, PIXELS, "ui");
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(ImGui_ImplOpenGL2_Init());
        font_atlas_imgui_upload(io.Fonts);
    }
    // What the shell does when a text arrives: ask for its glyphs, upload the grown atlas.
    void show(const char *text)
    {
        glyph_demand_add_text(text, (int)strlen(text));
        ImGuiIO &io = ImGui::GetIO();
        if (font_atlas_imgui_refresh(io.Fonts)) font_atlas_imgui_upload(io.Fonts);
    }
    void TearDown() override
    {
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplOpenGL2_Shutdown();
            ImGui::DestroyContext();
        }
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // The ink (summed brightness, 0..1 a pixel) of one text in white on a black dialog, less
    // that of the dialog without it (its border).
    double ink_of(const char *text)
    {
        return dialog_ink(text) - dialog_ink("");
    }
    double dialog_ink(const char *text)
    {
        ImGui_ImplOpenGL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(W, H));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
        ImGui::Begin("IncomingMessage", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted(text);
        ImGui::End();
        ImGui::PopStyleColor(2);
        ImGui::Render();
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        std::vector<unsigned char> px(W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        double ink = 0;
        for (int i = 0; i < W * H; i++)
            ink += px[i * 4] / 255.0;
        return ink;
    }
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    ImFont *font = nullptr;
};

// The same glyphs straight from the font file with stb_truetype, at the same pixel height.
double reference_ink(const char *file, const std::vector<int> &codepoints, float pixels)
{
    FILE *f = fopen(file, "rb");
    if (!f) return -1;
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return -1;
    float scale = stbtt_ScaleForPixelHeight(&info, pixels);
    double ink = 0;
    for (int c : codepoints) {
        int w = 0, h = 0;
        unsigned char *bitmap =
            stbtt_GetCodepointBitmap(&info, scale, scale, c, &w, &h, nullptr, nullptr);
        for (int i = 0; i < w * h; i++)
            ink += bitmap[i] / 255.0;
        stbtt_FreeBitmap(bitmap, nullptr);
    }
    return ink;
}

TEST_F(UiFont, ANicknameInKanjiShowsItsGlyphs)
{
    show("\xe6\x9d\xb1\xe4\xba\xac");
    double kanji = ink_of("\xe6\x9d\xb1\xe4\xba\xac"); // 東京
    for (ImWchar c : {0x6771, 0x4EAC, 0x0416, 0x05D0}) // 東, 京, Ж, א
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    EXPECT_EQ(font->FindGlyphNoFallback(0xFFFD), nullptr);
    double reference = reference_ink(FONT_CJK_FILE, {0x6771, 0x4EAC}, PIXELS);
    ASSERT_GT(reference, 0);
    EXPECT_NEAR(kanji, reference, 0.1 * reference);
    // The two "?" a font without them shows, and text that is not UTF-8 still shows as such.
    double fallback = ink_of("??");
    EXPECT_LT(fallback, 0.5 * kanji);
    EXPECT_NEAR(ink_of("\xe6\x9d\xe4\xba"), fallback, 0.05 * fallback);
}

TEST_F(UiFont, EveryScriptDrawsFromTheFontThatHasIt)
{
    if (access(FONT_SYMBOL_FILE, R_OK) != 0) GTEST_SKIP() << "no " << FONT_SYMBOL_FILE;
    struct Case {
        const char *name, *text, *file;
        std::vector<int> codepoints;
    } cases[] = {
        {"simplified Chinese", "\xe4\xbd\xa0\xe5\xa5\xbd", FONT_CJK_FILE, {0x4F60, 0x597D}},
        {"traditional Chinese", "\xe8\xaa\xaa\xe8\xa9\xb1", FONT_CJK_FILE, {0x8AAA, 0x8A71}},
        {"kana", "\xe3\x81\x82\xe3\x82\xa2", FONT_CJK_FILE, {0x3042, 0x30A2}},
        {"Korean", "\xed\x95\x9c\xea\xb5\xad", FONT_CJK_FILE, {0xD55C, 0xAD6D}},
        {"emoji past U+FFFF",
         "\xf0\x9f\x98\x80\xf0\x9f\x8c\x8d",
         FONT_SYMBOL_FILE,
         {0x1F600, 0x1F30D}},
        {"Greek", "\xce\xa9\xce\xbb", FONT_MERGE_FILE, {0x03A9, 0x03BB}},
        {"Cyrillic", "\xd0\x96\xd1\x8f", FONT_MERGE_FILE, {0x0416, 0x044F}},
        {"Hebrew, in logical order", "\xd7\xa9\xd7\x9c", FONT_MERGE_FILE, {0x05E9, 0x05DC}},
        {"Arabic", "\xd8\xb3\xd9\x84", FONT_MERGE_FILE, {0x0633, 0x0644}},
    };
    // Nothing beyond the small scripts before a text asks: no whole CJK range in the atlas.
    EXPECT_EQ(font->FindGlyphNoFallback(0x4F60), nullptr);
    EXPECT_EQ(font->FindGlyphNoFallback(0x1F600), nullptr);
    double fallback = ink_of("??");
    for (const Case &c : cases) {
        show(c.text);
        for (int cp : c.codepoints)
            EXPECT_NE(font->FindGlyphNoFallback((ImWchar)cp), nullptr) << c.name << std::hex << cp;
        double reference = reference_ink(c.file, c.codepoints, PIXELS);
        ASSERT_GT(reference, 0) << c.name;
        // Within a quarter of the font's own ink (emoji are large solid shapes that ImGui's
        // packing smooths a little more), and nothing like the two "?" of missing glyphs.
        double ink = ink_of(c.text);
        EXPECT_NEAR(ink, reference, 0.25 * reference) << c.name;
        EXPECT_GT(std::abs(ink - fallback), 0.25 * fallback) << c.name;
    }
    EXPECT_EQ(font->FindGlyphNoFallback(0xFFFD), nullptr);
}

TEST_F(UiFont, TheAtlasGrowsByTheCharactersShownOnly)
{
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    show("\xe4\xbd\xa0");
    int glyphs = font->Glyphs.Size;
    // Characters the atlas holds already ask for no rebuild.
    glyph_demand_add_text("\xe4\xbd\xa0 caf\xc3\xa9", 9);
    EXPECT_EQ(font_atlas_imgui_refresh(atlas), 0);
    show("\xe5\xa5\xbd\xe5\xa5\xbd");
    EXPECT_EQ(font->Glyphs.Size, glyphs + 1);
    // The GPU holds the only copy of the pixels.
    EXPECT_EQ(atlas->TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr);
}

} // namespace
