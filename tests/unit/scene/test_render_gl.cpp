// The GL device on a real (offscreen) GL context: what the fixed-function mapping puts on the
// screen - texture orientation and culling, the light's side, the wireframe carry-over,
// emissive meshes and the overlay text.
#include "scene/render_device.h"

#include "base/glyph_demand.h"
#include "base/settings.h"
#include "scene/camera.h"
#include "scene/device_states.h"
#include "scene/frame.h"
#include "scene/geo.h"
#include "scene/line_material.h"
#include "scene/mesh_library.h"
#include "scene/message_flight.h"
#include "scene/planet.h"
#include "scene/scene_list.h"
#include "scene/sunlight.h"
#include "scene/text_overlay.h"
#include "scene/text_overlay_imgui.h"
#include "scene/user_point.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/scene/x_fixtures.h"

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr int W = 160, H = 120;

struct Pixel {
    int r, g, b;
};

int swap_ok(void *)
{
    return 1;
}

void drawable(void *, int *w, int *h)
{
    *w = W;
    *h = H;
}

class GlDevice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        window = SDL_CreateWindow("test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        host.swap = swap_ok;
        host.drawable_size = drawable;
        settings_reset_defaults();
        setting_set_number(Setting::view_rotate, 0);
        setting_set_number(Setting::view_sunlight, 0); // the fixed light, unless a test says
        render_device_add_hook(scene_device_states);   // as the program's wiring does
        d = render_device_create_gl(&host, W, H, 0);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        scene_free_all();
        mesh_library_release();
        if (d) render_device_release(d);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        settings_reset_defaults();
    }
    // GL's rows run from the bottom; y here counts from the top like the screen.
    Pixel at(int x, int y)
    {
        unsigned char px[4];
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
    void frame()
    {
        scene_update_all();
        draw_frame(d);
        glFinish();
    }
    // Loads earth_middle.bmp through the loader thread, then makes the planets.
    void planets_with_texture(const std::vector<unsigned char> &rgb, int w, int h)
    {
        folder.enter();
        ASSERT_NE(stbi_write_bmp(folder.file("earth_middle.bmp").c_str(), w, h, 3, rgb.data()), 0);
        ASSERT_EQ(planet_loader_start(d), 1);
        int r = 0;
        for (int i = 0; i < 5000 && r == 0; i++) {
            r = planet_loader_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(r, 1);
        ASSERT_EQ(planets_create(d), 1);
    }
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    RenderHost host{};
    RenderDevice *d = nullptr;
    TempFolder folder{"scene"};
};

TEST_F(GlDevice, EarthShowsWestOnTheLeftAndTheNorthOnTop)
{
    // West half red, east half green, the northern quarter blue.
    const int tw = 64, th = 32;
    std::vector<unsigned char> rgb(tw * th * 3);
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++) {
            unsigned char *p = &rgb[(y * tw + x) * 3];
            p[0] = y >= th / 4 && x < tw / 2 ? 255 : 0;
            p[1] = y >= th / 4 && x >= tw / 2 ? 255 : 0;
            p[2] = y < th / 4 ? 255 : 0;
        }
    planets_with_texture(rgb, tw, th);
    frame();
    Pixel west = at(W / 2 - 12, H / 2 + 10), east = at(W / 2 + 12, H / 2 + 10);
    Pixel north = at(W / 2, H / 2 - 38);
    EXPECT_GT(west.r, 60);
    EXPECT_LT(west.g, 20);
    EXPECT_GT(east.g, 40);
    EXPECT_LT(east.r, 20);
    EXPECT_GT(north.b, 60);
    EXPECT_LT(north.r + north.g, 20);
    Pixel corner = at(2, H - 3);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0); // clear colour, no backdrop mesh
}

TEST_F(GlDevice, UntexturedEarthIsLitWhiteFromTheLeft)
{
    folder.enter(); // no images at all
    ASSERT_EQ(planet_loader_start(d), 1);
    while (planet_loader_poll() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(planets_create(d), 1);
    frame();
    Pixel left = at(W / 2 - 25, H / 2), right = at(W / 2 + 25, H / 2);
    EXPECT_NEAR(left.r, left.b, 2);
    EXPECT_NEAR(left.g, left.b, 2);
    EXPECT_GT(left.r, 200);     // ambient A0A0A0 plus the light
    EXPECT_GT(left.r, right.r); // the light travels along +x: it comes from the left
    EXPECT_GE(right.r, 150);    // the ambient alone is 160
}

TEST_F(GlDevice, WireframeShowsFromTheNextFrameOn)
{
    folder.enter();
    ASSERT_EQ(planet_loader_start(d), 1);
    while (planet_loader_poll() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(planets_create(d), 1);
    auto black_in_disc = [&] {
        int n = 0;
        for (int y = H / 2 - 20; y < H / 2 + 20; y++)
            for (int x = W / 2 - 20; x < W / 2 + 20; x++) {
                Pixel p = at(x, y);
                n += p.r + p.g + p.b == 0;
            }
        return n;
    };
    frame();
    EXPECT_EQ(black_in_disc(), 0);
    setting_set_number(Setting::view_wireframe, 1);
    frame(); // the earth was drawn solid before the setting was read
    EXPECT_EQ(black_in_disc(), 0);
    frame();
    EXPECT_GT(black_in_disc(), 400);
}

// The fixture's quad winds counter-clockwise seen from -z: culled from the start camera, seen
// from the other side, in its emissive grey whatever the light does.
TEST_F(GlDevice, MeshCullingAndEmissiveColour)
{
    write_file(folder.file("1.x"), x_text_file(x_material(0, 0, 0, 1, 0, 0.8f, ""), 1));
    ASSERT_EQ(mesh_library_load(d, folder.path().c_str()), 1);
    SceneObject *o = scene_object_create(0, 0, "space");
    scene_object_set_mesh(o, 1);
    o->position = {-0.5f, -0.5f, -2.0f}; // x and y -0.5 .. 0.5, between camera and origin
    frame();
    Pixel c = at(W / 2, H / 2);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    CameraState *cam = camera_state();
    cam->eye = {0.0f, 0.0f, 4.0f};
    cam->view = matrix_look_at_lh(cam->eye, cam->target, {0.0f, 1.0f, 0.0f});
    o->position.z = 2.0f;
    frame();
    c = at(W / 2, H / 2);
    EXPECT_NEAR(c.r, 204, 3);
    EXPECT_NEAR(c.g, 204, 3);
    EXPECT_NEAR(c.b, 204, 3);
    camera_reset(cam);
}

TEST_F(GlDevice, OverlayTextIsDrawnBelowTheDrawingTop)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    ASSERT_TRUE(ImGui_ImplOpenGL2_Init());
    const char tokyo[] = "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\x82"; // 東京あ, asked for by a text
    glyph_demand_add_text(tokyo, (int)strlen(tokyo));
    ASSERT_EQ(overlay_font_create(d), 1);
    ASSERT_EQ(overlay_font_create(d), 1); // again: the same atlas entry
    // Every script of an installed font: Cyrillic, Greek, Hebrew from DejaVu; kana and kanji
    // ("東京") from Noto Sans CJK.
    ImFont *font = io.Fonts->Fonts.back();
    for (ImWchar c : {0x0416, 0x03A9, 0x05D0, 0x6771, 0x4EAC, 0x3042})
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    // Text that is not UTF-8 still falls back to "?", not to a replacement glyph.
    EXPECT_EQ(font->FindGlyphNoFallback(0xFFFD), nullptr);
    int fonts = io.Fonts->Fonts.Size;
    overlay_font_release();
    ASSERT_EQ(overlay_font_create(d), 1);
    EXPECT_EQ(io.Fonts->Fonts.Size, fonts);
    host.drawing_top = 20;
    host.render_ui = [](void *) {
        ImGui::Render();
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    };
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    text_overlay_clear();
    text_overlay_add("\xdb\xdb\xdb\xdb\xdb", 0, 0, 0, 0xFFFFFF00); // not in the font: boxes
    text_overlay_add("MMMMMMMM", 0, 10, 0, 0xFFFFFF00);
    draw_frame(d);
    glFinish();
    int yellow_top = -1;
    for (int y = 0; y < 60 && yellow_top < 0; y++)
        for (int x = 0; x < 60; x++) {
            Pixel p = at(x, y);
            if (p.r > 180 && p.g > 180 && p.b < 80) {
                yellow_top = y;
                break;
            }
        }
    EXPECT_GE(yellow_top, 20); // moved down by the drawing top
    EXPECT_LT(yellow_top, 40);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext();
    overlay_font_release();
}

// The lines take their users' colours, not white: a colour whose components all lie well
// inside 0..255 is what shows the ambient light saturating; markers and sparks of different
// users in the same frame each keep their own.
TEST_F(GlDevice, MarkersAndSparksShowTheirUsersColours)
{
    struct Case {
        int r, g, b;
    } colours[] = {{150, 60, 230}, {40, 200, 90}};
    ASSERT_EQ(
        user_point_create(1, "violet", -20.0f, 0.0f, GEO_MARKER_HEIGHT, nullptr, 150, 60, 230), 1);
    ASSERT_EQ(user_point_create(2, "green", 20.0f, 0.0f, GEO_MARKER_HEIGHT, nullptr, 40, 200, 90),
              1);
    ASSERT_EQ(message_flight_create(user_point_find(2), user_point_find(1), nullptr, "", 0, "g"),
              1);
    frame();
    int found[2] = {0, 0}, white = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Pixel p = at(x, y);
            white += p.r > 240 && p.g > 240 && p.b > 240;
            for (int i = 0; i < 2; i++)
                found[i] += std::abs(p.r - colours[i].r) <= 2 &&
                            std::abs(p.g - colours[i].g) <= 2 && std::abs(p.b - colours[i].b) <= 2;
        }
    EXPECT_GT(found[0], 10) << "the violet marker";
    EXPECT_GT(found[1], 10) << "the green marker and its sparks";
    EXPECT_EQ(white, 0);
}

// A batch longer than one run of the GL device, after a triangle (so the device hands the
// triangles over first), sorted by tile and drawn in runs: every one of its 2500 lines shows
// in its own colour, and where a far line drawn later covers a near one the near one stays.
TEST_F(GlDevice, ALongLineBatchShowsEveryLineAndKeepsTheNearestInFront)
{
    constexpr int COLUMNS = 50, ROWS = 50, PAIR_ROW = 110;
    auto ndc_x = [](float px) { return px / W * 2.0f - 1.0f; };
    auto ndc_y = [](float py) { return 1.0f - py / H * 2.0f; }; // py from the top
    VertexBuffer *vb = d->vertex_buffer_create(d, VF_XYZ, 2 * COLUMNS * ROWS + 4 + 3);
    ASSERT_NE(vb, nullptr);
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLUMNS; c++) { // pixels 3c and 3c + 1 of row 2r
            Vec3 *line = v + 2 * (r * COLUMNS + c);
            line[0] = {ndc_x(3 * c + 0.5f), ndc_y(2 * r + 0.5f), 0.5f};
            line[1] = {ndc_x(3 * c + 2.5f), ndc_y(2 * r + 0.5f), 0.5f};
        }
    Vec3 *pair = v + 2 * COLUMNS * ROWS;
    pair[0] = {ndc_x(10.5f), ndc_y(PAIR_ROW + 0.5f), 0.2f}; // near, from the left
    pair[1] = {ndc_x(150.5f), ndc_y(PAIR_ROW + 0.5f), 0.2f};
    pair[2] = {ndc_x(150.5f), ndc_y(PAIR_ROW + 0.5f), 0.8f}; // far, from the right, later
    pair[3] = {ndc_x(10.5f), ndc_y(PAIR_ROW + 0.5f), 0.8f};
    Vec3 *triangle = pair + 4;
    triangle[0] = {ndc_x(150.0f), ndc_y(119.0f), 0.5f};
    triangle[1] = {ndc_x(159.0f), ndc_y(119.0f), 0.5f};
    triangle[2] = {ndc_x(159.0f), ndc_y(112.0f), 0.5f};
    d->vertex_buffer_unlock(d, vb);
    Matrix identity = matrix_identity();
    for (TransformKind k : {TRANSFORM_WORLD, TRANSFORM_VIEW, TRANSFORM_PROJECTION})
        d->set_transform(d, k, &identity);
    d->set_render_state(d, RS_ZENABLE, 1);
    d->set_render_state(d, RS_CULLMODE, CULL_NONE);
    auto colour = [](int r, int c) { return Pixel{40 + 4 * c, 40 + 4 * r, 120}; };
    d->clear(d, 0, 1.0f);
    d->begin_scene(d);
    Material white = line_material_of(255, 255, 255);
    d->set_material(d, &white);
    d->draw_primitive(d, PT_TRIANGLELIST, vb, 2 * COLUMNS * ROWS + 4, 1);
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLUMNS; c++) {
            Pixel p = colour(r, c);
            Material m = line_material_of(uint8_t(p.r), uint8_t(p.g), uint8_t(p.b));
            d->set_material(d, &m);
            d->draw_primitive(d, PT_LINELIST, vb, uint32_t(2 * (r * COLUMNS + c)), 1);
        }
    const Pixel near_colour = {200, 30, 30}, far_colour = {30, 200, 30};
    for (int i = 0; i < 2; i++) {
        const Pixel &p = i == 0 ? near_colour : far_colour;
        Material m = line_material_of(uint8_t(p.r), uint8_t(p.g), uint8_t(p.b));
        d->set_material(d, &m);
        d->draw_primitive(d, PT_LINELIST, vb, uint32_t(2 * COLUMNS * ROWS + 2 * i), 1);
    }
    d->end_scene(d);
    glFinish();
    auto close = [](Pixel a, Pixel b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    int wrong = 0;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLUMNS; c++)
            for (int x = 3 * c; x <= 3 * c + 1; x++)
                if (!close(at(x, 2 * r), colour(r, c)) && wrong++ < 5)
                    ADD_FAILURE() << "line " << c << ", " << r << " at x " << x;
    EXPECT_EQ(wrong, 0);
    for (int x : {12, 80, 148})
        EXPECT_TRUE(close(at(x, PAIR_ROW), near_colour)) << "the near line at x " << x;
    Pixel corner = at(157, 117);
    EXPECT_GT(corner.r + corner.g + corner.b, 600) << "the triangle drawn first";
    d->vertex_buffer_release(d, vb);
}

// Sunlight: the lit side faces the sun of the given UTC time and the night side is dim, at its
// floor of light far below the fixed light's ambient; 0 gives the fixed light's picture back.
TEST_F(GlDevice, SunlightLightsTheSideFacingTheSunAndDarkensTheNight)
{
    folder.enter();
    ASSERT_EQ(planet_loader_start(d), 1);
    while (planet_loader_poll() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(planets_create(d), 1);
    frame();
    Pixel fixed_left = at(W / 2 - 25, H / 2), fixed_right = at(W / 2 + 25, H / 2);
    setting_set_number(Setting::view_sunlight, 1);
    // The start camera looks at longitude 0 on the equator from -z.
    const Matrix &spin = planet_rotation(scene_object_find("earth"));
    Vec3 facing = vec3_transform_normal(geo_direction(0.0f, 0.0f), spin);
    ASSERT_LT(facing.z, -0.9f);
    // 21 March 2027: at 12:00 UTC the sun stands over longitude 1.8, at 00:00 over -178.2.
    const struct {
        const char *when;
        bool centre_lit;
    } cases[] = {{"1805630400", true}, {"1805587200", false}};
    for (const auto &c : cases) {
        setenv("PARVELA_SUN_TIME", c.when, 1);
        Vec3 travel = sunlight_direction(spin, sunlight_time());
        EXPECT_EQ(travel.z > 0.9f, c.centre_lit) << c.when; // from behind the camera
        frame();
        Pixel centre = at(W / 2, H / 2);
        if (c.centre_lit)
            EXPECT_GT(centre.r, 200) << c.when;
        else // the dim ambient and the night side's floor: far below the fixed light's 160
            EXPECT_NEAR(centre.r, (SUNLIGHT_AMBIENT & 0xFF) + (SUNLIGHT_FLOOR & 0xFF), 3) << c.when;
    }
    unsetenv("PARVELA_SUN_TIME");
    setting_set_number(Setting::view_sunlight, 0);
    frame();
    EXPECT_EQ(at(W / 2 - 25, H / 2).r, fixed_left.r);
    EXPECT_EQ(at(W / 2 + 25, H / 2).r, fixed_right.r);
}

} // namespace
