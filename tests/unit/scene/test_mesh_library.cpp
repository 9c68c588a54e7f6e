// The MeshLibrary: keys from file names, the three .x encodings, materials and textures,
// skipped files, and what the frame's mesh pass asks of the device.
#include "scene/mesh_library.h"

#include "scene/frame.h"
#include "scene/scene_list.h"
#include "tests/support/render_recording.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/scene/x_fixtures.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <vector>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace
{

TEST(MeshKey, NumberTheNameStartsWith)
{
    // Parsing stops at the first character that is not part of the number, so "1.x", "01.x" and
    // "1b.x" share key 1. A minus sign counts, and a name without a leading number gets key 0.
    struct {
        const char *name;
        int32_t key;
    } cases[] = {{"1.x", 1},   {"01.x", 1}, {"12stars.x", 12}, {"stars.x", 0},      {"1b.x", 1},
                 {"-3.x", -3}, {"7.X", 7},  {".x", 0},         {"123456.x", 123456}};
    for (const auto &c : cases)
        EXPECT_EQ(mesh_key_from_name(c.name), c.key) << c.name;
}

void write_texture(const std::string &path)
{
    // 4 x 4 pixels of three bytes make 48 zero bytes, a black picture. The tests look only at
    // whether it was loaded, not at its colours.
    unsigned char rgb[4 * 4 * 3] = {};
    stbi_write_bmp(path.c_str(), 4, 4, 3, rgb);
}

class Meshes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        d = render_device_create_recording(640, 480);
    }
    void TearDown() override
    {
        // The scene objects and the library go before the device, because the meshes and textures
        // were created through it.
        scene_free_all();
        mesh_library_release();
        render_device_release(d);
        // Clearing the variable here instead of in the test that sets it keeps it from later tests
        // even when an ASSERT leaves that test early.
        unsetenv("PARVELA_DEBUG");
    }
    int load()
    {
        return mesh_library_load(d, folder.path().c_str());
    }
    // Only the red of the diffuse colour varies, so a test that writes several files can tell from
    // materials[0].diffuse.r which one it got.
    std::string one_material_file(float r)
    {
        return x_text_file(x_material(r, 0, 0, 1, 0, 0, ""), 1);
    }
    TempFolder folder{"scene"};
    RenderDevice *d = nullptr;
};

TEST_F(Meshes, FolderWithoutMeshesGivesAnEmptyLibrary)
{
    write_file(folder.file("notes.txt"), "no meshes");
    // The content is a valid mesh, so only the extension keeps this file out.
    write_file(folder.file("3.xyz"), one_material_file(1));
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(mesh_library_count(), 0);
    EXPECT_EQ(mesh_library_lookup(1), nullptr);
    // A null device is accepted while the folder has no mesh file. NoDeviceWithMeshFilesFails
    // covers the other case, where the result is 0.
    EXPECT_EQ(mesh_library_load(nullptr, folder.path().c_str()), 1); // nothing to load
}

TEST_F(Meshes, TextFileWithMaterialsAndAMissingTexture)
{
    write_texture(folder.file("tex.bmp"));
    std::string mats = x_material(1.0f, 0.5f, 0.25f, 1.0f, 8.0f, 0.0f, "tex.bmp") +
                       x_material(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f, "missing.bmp");
    write_file(folder.file("5.x"), x_text_file(mats, 2));
    // A texture that cannot be found costs only its own slot: the load still returns 1, and
    // material 1 keeps its colours with a null texture.
    ASSERT_EQ(load(), 1);
    const MeshEntry *e = mesh_library_lookup(5);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->material_count, 2u);
    const Material &m0 = e->materials[0];
    EXPECT_FLOAT_EQ(m0.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m0.diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(m0.diffuse.b, 0.25f);
    EXPECT_FLOAT_EQ(m0.power, 8.0f);
    EXPECT_FLOAT_EQ(m0.specular.r, 0.1f);
    // Ambient follows diffuse.
    EXPECT_EQ(m0.ambient.r, m0.diffuse.r);
    EXPECT_EQ(m0.ambient.g, m0.diffuse.g);
    EXPECT_FLOAT_EQ(e->materials[1].emissive.g, 0.2f);
    EXPECT_NE(e->textures[0], nullptr);
    EXPECT_EQ(e->textures[1], nullptr); // untextured subset
    auto meshes = render_recording_calls(d, REC_MESH_CREATE);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->value, 2u); // one subset per material
}

TEST_F(Meshes, BinaryAndCompressedEncodingsLoad)
{
    write_file(folder.file("2.x"), x_binary_file(0.0f, 0.75f, 0.0f, 1.0f));
    // The compressed file wraps the same text form, so the red of 0.5 must come through unpacking
    // and parsing unchanged.
    write_file(folder.file("3.x"), x_compressed_file(one_material_file(0.5f)));
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(mesh_library_count(), 2);
    const MeshEntry *bin = mesh_library_lookup(2);
    ASSERT_NE(bin, nullptr);
    EXPECT_FLOAT_EQ(bin->materials[0].diffuse.g, 0.75f);
    EXPECT_FLOAT_EQ(bin->materials[0].power, 4.0f);
    const MeshEntry *zip = mesh_library_lookup(3);
    ASSERT_NE(zip, nullptr);
    EXPECT_FLOAT_EQ(zip->materials[0].diffuse.r, 0.5f);
}

TEST_F(Meshes, BrokenFilesAreSkippedAndTheOthersLoad)
{
    // This has to be set before the load, whose messages are captured from stderr and searched
    // below.
    setenv("PARVELA_DEBUG", "1", 1);
    write_file(folder.file("4.x"), "xof 0303txt 0032\nMesh { this is not a mesh");
    // This file has a good header and a body that breaks off, while 8.x has no bytes at all. Both
    // ways of failing must end in a skip.
    write_file(folder.file("8.x"), "");
    write_file(folder.file("6.X"), one_material_file(1)); // the extension in any case
    mkdir(folder.file("9.x").c_str(), 0755);              // a folder is no mesh file
    testing::internal::CaptureStderr();
    // Skipped files do not turn the result into a failure. They show only in the count, the lookup
    // and the log.
    ASSERT_EQ(load(), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh_library_count(), 1);
    EXPECT_EQ(mesh_library_lookup(4), nullptr);
    EXPECT_NE(mesh_library_lookup(6), nullptr);
    EXPECT_NE(log.find("mesh 6 loaded: 6.X, 1 materials"), std::string::npos) << log;
    EXPECT_NE(log.find("mesh skipped: 4.x"), std::string::npos) << log;
    EXPECT_NE(log.find("mesh skipped: 8.x"), std::string::npos) << log;
}

TEST_F(Meshes, TheFirstListedOfEqualKeysWins)
{
    write_file(folder.file("1.x"), one_material_file(0.25f));
    write_file(folder.file("1b.x"), one_material_file(0.75f));
    ASSERT_EQ(load(), 1);
    // The duplicate is kept as an entry of its own, so the count is 2 although lookup(1) can reach
    // only one of them.
    ASSERT_EQ(mesh_library_count(), 2);
    std::string first;
    // The order in which a folder lists its files is up to the file system. The test therefore
    // reads the folder itself and expects the red of whichever name comes first, 0.25 for 1.x or
    // 0.75 for 1b.x.
    DIR *dir = opendir(folder.path().c_str());
    while (dirent *e = readdir(dir))
        if (first.empty() && e->d_name[0] == '1') first = e->d_name;
    closedir(dir);
    float want = first == "1.x" ? 0.25f : 0.75f;
    EXPECT_FLOAT_EQ(mesh_library_lookup(1)->materials[0].diffuse.r, want);
}

TEST_F(Meshes, TexturesOutsideTheFolderAreNotRead)
{
    std::filesystem::create_directory(folder.file("sub"));
    write_texture(folder.file("outside.bmp"));
    // The first mesh leaves its folder through "..", the second through an absolute path. The
    // picture exists at both, so a null texture comes from where it lies and not from a missing
    // file.
    write_file(folder.file("sub/1.x"),
               x_text_file(x_material(1, 1, 1, 1, 0, 0, "../outside.bmp"), 1));
    write_file(folder.file("sub/2.x"),
               x_text_file(x_material(1, 1, 1, 1, 0, 0, folder.file("outside.bmp")), 1));
    ASSERT_EQ(mesh_library_load(d, folder.file("sub").c_str()), 1);
    // Refusing the texture does not refuse the mesh: both are in the library, untextured.
    ASSERT_EQ(mesh_library_count(), 2);
    EXPECT_EQ(mesh_library_lookup(1)->textures[0], nullptr);
    EXPECT_EQ(mesh_library_lookup(2)->textures[0], nullptr);
}

TEST_F(Meshes, NoDeviceWithMeshFilesFails)
{
    write_file(folder.file("1.x"), one_material_file(1));
    EXPECT_EQ(mesh_library_load(nullptr, folder.path().c_str()), 0);
}

TEST_F(Meshes, MeshPassDrawsEachSubsetAtTheObjectsPosition)
{
    write_texture(folder.file("tex.bmp"));
    std::string mats = x_material(1, 1, 1, 1, 0, 0, "") + x_material(1, 0, 0, 1, 0, 0, "tex.bmp");
    write_file(folder.file("1.x"), x_text_file(mats, 2));
    ASSERT_EQ(load(), 1);
    SceneObject *o = scene_object_create(0, 0, "space");
    scene_object_set_mesh(o, 1);
    o->position = {1.0f, 2.0f, 3.0f};
    scene_object_set_mesh(scene_object_create(0, 0, "no mesh"), 7); // unknown key: not drawn
    // This value differs from the TOP_MODULATE that a textured subset sets, so finding it
    // unchanged at subset 0 proves that the pass did not touch the stage there.
    d->set_texture_stage_state(d, 0, TSS_COLOROP, TOP_SELECTARG1);
    // Dropping what was recorded so far leaves only the calls of the one frame drawn next.
    render_recording(d)->calls.clear();
    draw_frame(d);
    auto subsets = render_recording_calls(d, REC_MESH_DRAW_SUBSET);
    ASSERT_EQ(subsets.size(), 2u);
    const MeshEntry *e = mesh_library_lookup(1);
    // Subset i must be drawn with material i and texture i. The two materials differ in green (1
    // and 0) and in texture, so a swap or a stale binding would show.
    for (int i = 0; i < 2; i++) {
        const RecordedDrawState &s = subsets[i]->draw;
        EXPECT_EQ(subsets[i]->index, i);
        EXPECT_EQ(s.render_states[RS_WRAP0], 0u);
        // With row vectors the translation stands in the last row, so m[3][0] is x and m[3][2] is
        // z.
        EXPECT_EQ(s.world.m[3][0], 1.0f);
        EXPECT_EQ(s.world.m[3][2], 3.0f);
        EXPECT_EQ(s.textures[0], e->textures[i]);
        EXPECT_EQ(s.material.diffuse.g, e->materials[i].diffuse.g);
    }
    // The untextured subset leaves the stage as it was; the textured one modulates it.
    EXPECT_EQ(subsets[0]->draw.stage_states[0][TSS_COLOROP], TOP_SELECTARG1);
    EXPECT_EQ(subsets[1]->draw.stage_states[0][TSS_COLOROP], TOP_MODULATE);
    EXPECT_EQ(subsets[1]->draw.stage_states[0][TSS_COLORARG2], TA_DIFFUSE);
    EXPECT_EQ(subsets[1]->draw.stage_states[0][TSS_MIPFILTER], TEXF_LINEAR);
    EXPECT_EQ(subsets[1]->draw.stage_states[0][TSS_MINFILTER], TEXF_LINEAR);
}

// The pass keeps the objects with a key between frames: a key given, taken away, an object
// freed or a new one in front all show in the very next frame, in list order.
TEST_F(Meshes, MeshPassFollowsKeysSetTakenAndFreedBetweenFrames)
{
    write_file(folder.file("1.x"), x_text_file(x_material(1, 1, 1, 1, 0, 0, ""), 1));
    ASSERT_EQ(load(), 1);
    SceneObject *a = scene_object_create(0, 0, "a");
    SceneObject *b = scene_object_create(0, 0, "b");
    a->position.x = 1.0f;
    b->position.x = 2.0f;
    // Draws one frame and returns the world x of each mesh drawn, in drawing order. The mesh has
    // one material and so one subset, which makes each number stand for one object: 1 is a, 2 is
    // b, 3 is front.
    auto drawn_at = [this]() {
        render_recording(d)->calls.clear();
        draw_frame(d);
        std::vector<float> xs;
        for (const RecordedCall *c : render_recording_calls(d, REC_MESH_DRAW_SUBSET))
            xs.push_back(c->draw.world.m[3][0]);
        return xs;
    };
    EXPECT_EQ(drawn_at(), std::vector<float>{});
    scene_object_set_mesh(b, 1);
    EXPECT_EQ(drawn_at(), std::vector<float>{2.0f});
    // a gets its key after b but was created before it, so the result 1, 2 shows that the scene
    // list sets the order and not the order in which keys were given.
    scene_object_set_mesh(a, 1);
    EXPECT_EQ(drawn_at(), (std::vector<float>{1.0f, 2.0f}));
    // The first argument -1 sorts this object ahead of those created with 0, although it is the
    // newest.
    SceneObject *front = scene_object_create(-1, 0, "front");
    front->position.x = 3.0f;
    scene_object_set_mesh(front, 1);
    EXPECT_EQ(drawn_at(), (std::vector<float>{3.0f, 1.0f, 2.0f}));
    // The two ways out of the pass are tested together: a lives on with the key -1, which means no
    // mesh, while front is gone at once. A pointer to front kept by the pass would now point to
    // freed memory.
    scene_object_set_mesh(a, -1);
    scene_object_free(front);
    EXPECT_EQ(drawn_at(), std::vector<float>{2.0f});
    EXPECT_EQ(a->mesh_id, -1);
}

#ifdef PARVELA_SHARE_DIR
TEST_F(Meshes, TheBuiltStarBackdropLoadsUnderKeyOne)
{
    std::string share = PARVELA_SHARE_DIR;
    struct stat st;
    // The backdrop is made by the build and may not be there, so its absence skips the test
    // instead of failing it.
    if (stat((share + "/1.x").c_str(), &st) != 0) GTEST_SKIP() << "no backdrop built";
    ASSERT_EQ(mesh_library_load(d, share.c_str()), 1);
    const MeshEntry *e = mesh_library_lookup(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->material_count, 8u);
    for (uint32_t i = 0; i < e->material_count; i++) {
        EXPECT_EQ(e->materials[i].diffuse.r, 0.0f); // the light cannot dim them
        // With no diffuse red, the red that shows must come from the emissive part, which is added
        // whatever the light does.
        EXPECT_GT(e->materials[i].emissive.r, 0.2f);
    }
}
#endif

} // namespace
