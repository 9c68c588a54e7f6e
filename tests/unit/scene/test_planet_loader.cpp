// The loader thread: which images it decodes, and the textures the bodies end up with.
#include "scene/planet.h"

#include "base/settings.h"
#include "scene/render_null.h"
#include "scene/scene_list.h"
#include "tests/support/render_recording.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

// The pixels are one flat grey, since the tests tell the images apart by size: 64x32, 16x8 and
// 32x16.
void write_bmp(const std::string &path, int w, int h)
{
    std::vector<unsigned char> rgb(size_t(w) * h * 3, 0x40);
    ASSERT_NE(stbi_write_bmp(path.c_str(), w, h, 3, rgb.data()), 0);
}

// Polls like the Loading phase does, one pass per millisecond, for at most 10 s.
int wait_for_loader()
{
    for (int i = 0; i < 10000; i++) {
        // 0 means still running, 1 finished and -1 that no loader exists. A timeout returns 0, so
        // callers that assert 1 fail on it as well.
        int r = planet_loader_poll();
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

class Loader : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings_reset_defaults();
        // planet_loader_start takes no path; the images are found through the folder entered here.
        folder.enter();
        d = render_device_create_recording(640, 480);
    }
    void TearDown() override
    {
        scene_free_all();
        render_device_release(d);
        settings_reset_defaults();
    }
    // Needs a successful planets_create before it, because the object found is dereferenced
    // unchecked.
    Texture *texture_of(const char *name)
    {
        return static_cast<PlanetRecord *>(scene_object_find(name)->data)->texture;
    }
    TempFolder folder{"scene"};
    RenderDevice *d = nullptr;
};

TEST_F(Loader, EarthMiddleAndMoonBecomeTheBodiesTextures)
{
    write_bmp(folder.file("earth_middle.bmp"), 64, 32);
    write_bmp(folder.file("earth_small.bmp"), 16, 8);
    write_bmp(folder.file("moon.bmp"), 32, 16);
    // The order is fixed: images on disk, loader started, polled to its end, then planets_create,
    // which gives the bodies the finished textures.
    ASSERT_EQ(planet_loader_start(d), 1);
    ASSERT_EQ(wait_for_loader(), 1);
    // Three images lie in the folder but two textures are made: the small earth is left alone.
    EXPECT_EQ(render_recording_calls(d, REC_TEXTURE_CREATE).size(), 2u);
    ASSERT_EQ(planets_create(d), 1);
    int w = 0, h = 0;
    ASSERT_EQ(render_null_texture_size(texture_of("earth"), &w, &h), 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    ASSERT_EQ(render_null_texture_size(texture_of("moon"), &w, &h), 1);
    EXPECT_EQ(w, 32);
    // Drawing binds the body's texture (to both draws under sunlight).
    SceneObject *earth = scene_object_find("earth");
    render_recording(d)->calls.clear();
    earth->on_draw(earth);
    auto draws = render_recording_calls(d, REC_DRAW_PRIMITIVE);
    ASSERT_FALSE(draws.empty());
    for (const RecordedCall *c : draws)
        EXPECT_EQ(c->draw.textures[0], texture_of("earth"));
}

TEST_F(Loader, LowTextureSettingPicksTheSmallEarth)
{
    setting_set_number(Setting::low_earth_texture, 1);
    write_bmp(folder.file("earth_middle.bmp"), 64, 32);
    write_bmp(folder.file("earth_small.bmp"), 16, 8);
    ASSERT_EQ(planet_loader_start(d), 1);
    ASSERT_EQ(wait_for_loader(), 1);
    ASSERT_EQ(planets_create(d), 1);
    int w = 0, h = 0;
    ASSERT_EQ(render_null_texture_size(texture_of("earth"), &w, &h), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(texture_of("moon"), nullptr); // no moon.bmp here
}

TEST_F(Loader, MissingEarthImageMeansTheMoonIsNotTriedEither)
{
    setting_set_number(Setting::low_earth_texture, 1);
    write_bmp(folder.file("earth_middle.bmp"), 64, 32);
    write_bmp(folder.file("moon.bmp"), 32, 16);
    ASSERT_EQ(planet_loader_start(d), 1);
    // A missing image is no loader failure: the poll still reports 1, and the bodies are created
    // without textures. The middle earth lying there is not used in place of the small one.
    ASSERT_EQ(wait_for_loader(), 1);
    EXPECT_TRUE(render_recording_calls(d, REC_TEXTURE_CREATE).empty());
    ASSERT_EQ(planets_create(d), 1);
    EXPECT_EQ(texture_of("earth"), nullptr);
    EXPECT_EQ(texture_of("moon"), nullptr);
}

TEST_F(Loader, AFileThatIsNoImageLeavesTheEarthWhite)
{
    FILE *f = fopen(folder.file("earth_middle.bmp").c_str(), "w");
    // The text starts with BM, the signature of a bitmap, but no valid header follows, so decoding
    // has to reject it.
    fputs("BM this is not a bitmap", f);
    fclose(f);
    ASSERT_EQ(planet_loader_start(d), 1);
    ASSERT_EQ(wait_for_loader(), 1);
    ASSERT_EQ(planets_create(d), 1);
    EXPECT_EQ(texture_of("earth"), nullptr);
}

TEST_F(Loader, PollWithoutAThreadIsAFailure)
{
    EXPECT_EQ(planet_loader_poll(), -1);
    ASSERT_EQ(planet_loader_start(d), 1);
    // The first loader has not been polled to its end, so it still counts as running even if its
    // thread is already done.
    EXPECT_EQ(planet_loader_start(d), 0); // one loader at a time
    ASSERT_EQ(wait_for_loader(), 1);
    // The poll that returned 1 also closed the loader, so success is reported once and the state
    // is as before the start.
    EXPECT_EQ(planet_loader_poll(), -1);
}

} // namespace
