#include "scene/font_atlas_imgui.h"

#include "base/glyph_demand.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static_assert(sizeof(ImWchar) == 4, "ImGui must be built with 32-bit characters (imconfig)");

namespace
{

// Latin with its extensions, Greek, Cyrillic, Hebrew, Arabic and the general punctuation: small
// enough to hold always. Lives as long as the atlas may rebuild.
const ImWchar script_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x0590, 0x05FF,
    0x0600, 0x06FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0,
};

// The merged fonts' ranges: the scripts and every character asked for so far. One list for
// every merged font of the atlas; it moves when it grows, and the configs follow it.
std::vector<ImWchar> merged_ranges;
uint64_t merged_generation = 0;

const ImWchar *current_merged_ranges()
{
    if (merged_ranges.empty()) {
        merged_ranges = glyph_ranges_join(script_ranges, glyph_demand_code_points());
        merged_generation = glyph_demand_generation();
    }
    return merged_ranges.data();
}

// A font file mapped read-only for the life of the process: every font of the atlas that
// merges it shares the one mapping, and only the pages of the glyphs drawn become resident
// (the CJK collection is 19 MB).
struct MappedFile {
    void *data = nullptr;
    size_t size = 0;
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile()
    {
        if (data) munmap(data, size);
    }
};

const MappedFile *mapped_font(const char *file)
{
    static std::map<std::string, MappedFile> files;
    auto found = files.find(file);
    if (found != files.end()) return found->second.data ? &found->second : nullptr;
    MappedFile &m = files[file];
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void *p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) m.data = p, m.size = (size_t)st.st_size;
    }
    close(fd);
    return m.data ? &m : nullptr;
}

// The file's font in the atlas from the shared mapping; null when the file is missing.
ImFont *add_mapped(ImFontAtlas *atlas, const char *file, float pixels, ImFontConfig *config,
                   const ImWchar *ranges)
{
    const MappedFile *m = mapped_font(file);
    if (!m) return nullptr;
    config->FontDataOwnedByAtlas = false; // the mapping is ours; the atlas only reads it
    ImFont *f = atlas->AddFontFromMemoryTTF(m->data, (int)m->size, pixels, config, ranges);
    if (!f) return nullptr;
    // ImGui 1.86 takes a copy of data it does not own, one per font (twice 19 MB for the CJK
    // collection with the UI and overlay fonts). It reads the data only from its config when
    // it builds, so the config gets the shared mapping back and the copy goes.
    ImFontConfig &added = atlas->ConfigData.back();
    if (added.FontDataOwnedByAtlas && added.FontData != m->data) {
        IM_FREE(added.FontData);
        added.FontData = m->data;
        added.FontDataOwnedByAtlas = false;
    }
    // The copy read every page of the file; only those of the glyphs drawn need stay.
    madvise(m->data, m->size, MADV_DONTNEED);
    return f;
}

// Adds a font's glyphs of the merged ranges to the last font of the atlas, when the file
// exists. Glyphs the font already has stay its own.
void merge_font(ImFontAtlas *atlas, const char *file, float pixels)
{
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 1; // CJK glyphs by the thousand in a long chat: keep the atlas small
    add_mapped(atlas, file, pixels, &merge, current_merged_ranges());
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
    ImFont *f = file ? add_mapped(atlas, file, pixels, &config, script_ranges)
                     : atlas->AddFontDefault(&config);
    if (!f) return nullptr;
    merge_font(atlas, FONT_MERGE_FILE, pixels);
    merge_font(atlas, FONT_CJK_FILE, pixels);
    merge_font(atlas, FONT_SYMBOL_FILE, pixels);
    return f;
}

int font_atlas_imgui_refresh(ImFontAtlas *atlas)
{
    if (atlas->Locked) return 0;
    const ImWchar *old = current_merged_ranges();
    uint64_t generation = glyph_demand_generation();
    if (generation == merged_generation) return 0;
    merged_generation = generation;
    std::vector<ImWchar> next = glyph_ranges_join(script_ranges, glyph_demand_code_points());
    if (next == merged_ranges) return 0; // only characters the scripts already hold
    merged_ranges.swap(next);
    for (ImFontConfig &c : atlas->ConfigData)
        if (c.GlyphRanges == old) c.GlyphRanges = merged_ranges.data();
    atlas->ClearTexData(); // the next texture upload builds the atlas again
    atlas->TexReady = false;
    return 1;
}

void font_atlas_imgui_upload(ImFontAtlas *atlas)
{
    ImGui_ImplOpenGL2_DestroyFontsTexture();
    ImGui_ImplOpenGL2_CreateFontsTexture();
    atlas->ClearTexData();
}
