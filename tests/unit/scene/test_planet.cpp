// Earth and moon: sphere geometry, the spin on an injected clock, the draw states through the
// recording device, and the creation failures.
#include "scene/planet.h"

#include "base/settings.h"
#include "scene/picking.h"
#include "scene/scene_list.h"
#include "scene/sunlight.h"
#include "tests/support/render_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// 30 bands of 61 columns, two vertices per column: 2 * 30 * 61 = 3660 vertices.
TEST(Sphere, Rate30GivesThirtyBandsOf61Columns)
{
    // With n bands and m slices there are m + 1 columns, because the seam column is stored twice
    // with different u. One band therefore takes 2 * 61 = 122 vertices.
    const uint32_t n = 30, m = 60;
    ASSERT_EQ(sphere_vertex_count(n, m), 3660u);
    std::vector<PlanetVertex> v(3660);
    sphere_generate(1.0f, n, m, v.data());
    const PlanetVertex &first = v.front();
    EXPECT_FLOAT_EQ(first.position.x, 0.0f);
    EXPECT_FLOAT_EQ(first.position.y, 1.0f);
    EXPECT_FLOAT_EQ(first.position.z, 0.0f);
    EXPECT_FLOAT_EQ(first.u, 0.0f);
    EXPECT_FLOAT_EQ(first.v, 0.0f);
    const PlanetVertex &last = v.back();
    // The south pole comes out of float trigonometry, so x, y and z are compared with a tolerance
    // here, while the north pole must match to float precision.
    EXPECT_NEAR(last.position.x, 0.0f, 1e-6);
    EXPECT_NEAR(last.position.y, -1.0f, 1e-6);
    EXPECT_NEAR(last.position.z, 0.0f, 1e-6);
    // u runs from 0 down to -1 along the columns and v from 0 at the north pole to 1 at the south.
    // Index 3659 = 29 * 122 + 121 is the lower-ring vertex of column 60 in the last band, hence u
    // = -1 and v = 30/30.
    EXPECT_FLOAT_EQ(last.u, -1.0f);
    EXPECT_FLOAT_EQ(last.v, 1.0f);
    // Each band: upper and lower ring in turn; column M lies on column 0.
    EXPECT_FLOAT_EQ(v[1].v, 1.0f / 30.0f);
    EXPECT_NEAR(v[2 * m].position.z, v[0].position.z, 1e-6);
    EXPECT_FLOAT_EQ(v[2 * (m + 1)].v, 1.0f / 30.0f); // band 1 starts one band down
}

// The normal is a copy of the position, so its length is the radius and not 1. Normalising it in
// sphere_generate would break this test and change how the moon is lit.
TEST(Sphere, NormalsEqualPositionsSoTheMoonsAreShort)
{
    std::vector<PlanetVertex> v(sphere_vertex_count(MOON_STACKS, MOON_SLICES));
    // By the count formula 2 * stacks * (slices + 1), stacks times columns must be 465.
    ASSERT_EQ(v.size(), 930u);
    sphere_generate(MOON_RADIUS, MOON_STACKS, MOON_SLICES, v.data());
    for (const PlanetVertex &p : v) {
        EXPECT_EQ(p.normal.x, p.position.x);
        EXPECT_EQ(p.normal.y, p.position.y);
        EXPECT_EQ(p.normal.z, p.position.z);
        EXPECT_NEAR(vec3_length(p.normal), MOON_RADIUS, 1e-5);
    }
}

// Time in milliseconds. It stands at namespace scope because the clock is injected as a plain
// function, which can carry no state of its own; tests that use it set it back to 0 first.
uint32_t fake_now;
uint32_t fake_clock()
{
    return fake_now;
}

class Spin : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The tests count from 0: a first planet_spin at 1000 is expected to add 1000 ms, so the
        // shared tick must not keep what an earlier test left in it.
        fake_now = 0;
        planet_set_clock(fake_clock);
        earth.rotates = 1;
    }
    void TearDown() override
    {
        // The clock belongs to the planet code and outlives the fixture, so it is taken out again
        // before another test runs.
        planet_set_clock(nullptr);
    }
    // Steps are whole 33 ms ticks, so the time is rounded up: 9999 is exactly 303 ticks, but 2000
    // takes 61 ticks and advances the clock by 2013 ms.
    void run_for(uint32_t ms, int view_rotate)
    {
        for (uint32_t t = 0; t < ms; t += 33) {
            fake_now += 33;
            planet_spin(&earth, view_rotate);
        }
    }
    PlanetRecord earth{};
};

TEST_F(Spin, TenSecondsTurnHalfARadian)
{
    // At time 0 no time has passed, so this call adds nothing to the angle. The next one covers
    // 10000 ms in one step: 0.5 / 10000 = 0.00005 radians per ms.
    planet_spin(&earth, 1);
    fake_now = 10000;
    planet_spin(&earth, 1);
    EXPECT_NEAR(earth.angle, 0.5f, 1e-6);
    run_for(9999, 1); // in small ticks it adds up the same
    // The total is 19999 ms, or 0.99995 radians, and 303 float additions add rounding, hence the
    // wider tolerance.
    EXPECT_NEAR(earth.angle, 1.0f, 1e-3);
}

TEST_F(Spin, RotateOffKeepsTheAngleAndOnAgainDoesNotJump)
{
    run_for(2000, 1);
    float before = earth.angle;
    // planet_spin is still called while the view does not rotate. It must take the new tick
    // without touching the angle; otherwise the 5016 ms spent here would be added at the next
    // rotating call.
    run_for(5000, 0);
    EXPECT_EQ(earth.angle, before);
    fake_now += 33;
    planet_spin(&earth, 1);
    // One tick of 33 ms gives 0.00165 radians; with the pause counted it would be about 0.25.
    EXPECT_NEAR(earth.angle - before, 33 * PLANET_SPIN_PER_MS, 1e-6);
}

TEST_F(Spin, BodiesShareOneTickAndTheMoonKeepsOnlyTheTilt)
{
    PlanetRecord moon{};
    fake_now = 1000;
    planet_spin(&earth, 1);
    fake_now = 1100;
    planet_spin(&moon, 1); // the moon refreshes the shared tick
    fake_now = 1200;
    planet_spin(&earth, 1);
    // The earth gets 0 to 1000 and 1100 to 1200. The 100 ms between went to the moon's call, so
    // the angle is 0.055 and not the 0.06 that a tick per body would give.
    EXPECT_NEAR(earth.angle, (1000 + 100) * PLANET_SPIN_PER_MS, 1e-6);
    // The zeroed record has rotates = 0, so time passes without changing the moon's angle, and its
    // matrix is the tilt alone.
    EXPECT_EQ(moon.angle, 0.0f);
    Matrix tilt = matrix_rotation_x(-PLANET_TILT);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(moon.rotation.m[r][c], tilt.m[r][c], 1e-6);
}

TEST_F(Spin, RotationIsSpinThenTilt)
{
    fake_now = 10000;
    planet_spin(&earth, 1);
    // The record keeps the angle positive and the matrix turns by its negative. Order matters:
    // tilting first and spinning afterwards would swing the tilted axis round with the spin.
    Matrix want = matrix_multiply(matrix_rotation_y(-0.5f), matrix_rotation_x(-0.3f));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(earth.rotation.m[r][c], want.m[r][c], 1e-6);
}

class Planets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings_reset_defaults();
        d = render_device_create_recording(640, 480);
    }
    void TearDown() override
    {
        // The bodies hold vertex buffers made by the device, so they are freed while it still
        // exists.
        scene_free_all();
        render_device_release(d);
        settings_reset_defaults();
    }
    // The body's own draw (under sunlight the earth's floor pass follows it).
    const RecordedCall *draw_of(SceneObject *o)
    {
        // Clearing first makes draws[0] the body's own draw. It also ends the life of the call
        // returned before, so a caller checks one result before asking for the next.
        render_recording(d)->calls.clear();
        o->on_draw(o);
        auto draws = render_recording_calls(d, REC_DRAW_PRIMITIVE);
        return draws.empty() ? nullptr : draws[0];
    }
    RenderDevice *d = nullptr;
};

TEST_F(Planets, EarthThenMoonWithTheirGeometry)
{
    ASSERT_EQ(planets_create(d), 1);
    // The list keeps the order of creation, with the earth at its head.
    SceneObject *earth = scene_list_head();
    ASSERT_STREQ(earth->name, "earth");
    ASSERT_STREQ(earth->next->name, "moon");
    auto *e = static_cast<PlanetRecord *>(earth->data);
    auto *m = static_cast<PlanetRecord *>(earth->next->data);
    EXPECT_EQ(e->vertex_count, 3660u);
    EXPECT_EQ(e->stacks, 30u);
    EXPECT_EQ(e->slices, 60u);
    EXPECT_EQ(e->rotates, 1);
    EXPECT_EQ(m->vertex_count, 930u);
    EXPECT_EQ(m->rotates, 0);
    EXPECT_FLOAT_EQ(m->radius, 0.24f);
    EXPECT_EQ(earth->next->position.x, 5.0f);
    EXPECT_EQ(earth->next->position.z, 1.0f);
    EXPECT_EQ(earth->group, SCENE_NO_GROUP);
    // The device buffer holds the generated vertices.
    auto *mem = static_cast<PlanetVertex *>(d->vertex_buffer_lock(d, e->vertex_buffer));
    EXPECT_FLOAT_EQ(mem[0].position.y, 1.0f);
    EXPECT_FLOAT_EQ(mem[3659].u, -1.0f);
    EXPECT_NEAR(mem[3659].position.y, -1.0f, 1e-6);
    // No loader ran: both untextured.
    EXPECT_EQ(e->texture, nullptr);
    EXPECT_EQ(m->texture, nullptr);
}

TEST_F(Planets, DrawStatesAndTheirRestore)
{
    ASSERT_EQ(planets_create(d), 1);
    SceneObject *earth = scene_list_head();
    // The update computes the rotation that the world matrix is compared with below.
    earth->on_update(earth);
    const RecordedCall *c = draw_of(earth);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->primitive, PT_TRIANGLESTRIP);
    // One strip covers the whole sphere. A band's last vertex lies where the next band's first one
    // does, so the triangles joining two bands have no area, and the even 122 vertices per band
    // keep the winding.
    EXPECT_EQ(c->value, 3658u); // vertex count - 2 strip triangles
    EXPECT_EQ(c->draw.render_states[RS_WRAP0], WRAP_U | WRAP_V);
    EXPECT_EQ(c->draw.stage_states[0][TSS_COLOROP], TOP_MODULATE);
    EXPECT_EQ(c->draw.stage_states[0][TSS_COLORARG1], TA_TEXTURE);
    EXPECT_EQ(c->draw.stage_states[0][TSS_COLORARG2], TA_DIFFUSE);
    EXPECT_EQ(c->draw.stage_states[0][TSS_ALPHAOP], TOP_SELECTARG1);
    EXPECT_EQ(c->draw.stage_states[1][TSS_COLOROP], TOP_DISABLE);
    EXPECT_EQ(c->draw.material.diffuse.r, 1.0f);
    EXPECT_EQ(c->draw.material.diffuse.a, 0.0f);
    EXPECT_EQ(c->draw.material.ambient.g, 1.0f);
    EXPECT_EQ(c->draw.material.emissive.b, 0.0f);
    EXPECT_EQ(c->draw.textures[0], nullptr);
    // world = rotation x translation
    auto *p = static_cast<PlanetRecord *>(earth->data);
    // This element lies outside the translation, so it passes through the product unchanged.
    EXPECT_EQ(c->draw.world.m[1][2], p->rotation.m[1][2]);
    // Afterwards: stage 0 selects the texture with no texture bound, alpha and stages 1-2 off.
    EXPECT_EQ(render_recording(d)->textures[0], nullptr);
    // These are read from the device and not from the recorded call: they are what the next object
    // drawn inherits.
    EXPECT_EQ(d->stage_states[0][TSS_COLOROP], TOP_SELECTARG1);
    EXPECT_EQ(d->stage_states[0][TSS_ALPHAOP], TOP_DISABLE);
    for (int s = 1; s <= 2; s++) {
        EXPECT_EQ(d->stage_states[s][TSS_COLOROP], TOP_DISABLE);
        EXPECT_EQ(d->stage_states[s][TSS_ALPHAOP], TOP_DISABLE);
    }
}

TEST_F(Planets, FillModeIsSetAfterTheBodyAndCarriesOver)
{
    ASSERT_EQ(planets_create(d), 1);
    SceneObject *earth = scene_list_head(), *moon = earth->next;
    setting_set_number(Setting::view_wireframe, 1);
    const RecordedCall *e = draw_of(earth);
    EXPECT_EQ(e->draw.render_states[RS_FILLMODE], FILL_SOLID); // this body still solid
    const RecordedCall *m = draw_of(moon);
    EXPECT_EQ(m->draw.render_states[RS_FILLMODE], FILL_WIREFRAME); // the next one shows it
    EXPECT_EQ(d->render_states[RS_FILLMODE], FILL_WIREFRAME);      // and it stays
    setting_set_number(Setting::view_wireframe, 0);
    // This draw itself is still in wireframe; it is the state left behind that turns solid.
    draw_of(earth);
    EXPECT_EQ(d->render_states[RS_FILLMODE], FILL_SOLID);
}

// Under sunlight the earth is drawn a second time, added to the first with the same triangles
// and day texture, no night texture, the floor's ambient and the sun as a negative light; then
// the fixed light and plain drawing are back. Without sunlight, and for the moon, one draw.
TEST_F(Planets, SunlightAddsTheNightSidesFloorPass)
{
    ASSERT_EQ(planets_create(d), 1);
    SceneObject *earth = scene_list_head(), *moon = earth->next;
    earth->on_update(earth);
    Recording *r = render_recording(d);
    // Sunlight comes first, so the second round also shows that nothing of it stays behind.
    for (int sunlight : {1, 0}) {
        setting_set_number(Setting::view_sunlight, sunlight);
        r->calls.clear();
        earth->on_draw(earth);
        auto draws = render_recording_calls(d, REC_DRAW_PRIMITIVE);
        ASSERT_EQ(draws.size(), sunlight ? 2u : 1u) << sunlight;
        EXPECT_EQ(draws[0]->draw.render_states[RS_ADDITIVE], 0u);
        EXPECT_EQ(draws[0]->draw.render_states[RS_AMBIENT],
                  sunlight ? SUNLIGHT_AMBIENT : RENDER_AMBIENT);
        if (sunlight) {
            const RecordedDrawState &floor = draws[1]->draw;
            EXPECT_EQ(floor.render_states[RS_ADDITIVE], 1u);
            EXPECT_EQ(floor.render_states[RS_AMBIENT], SUNLIGHT_FLOOR);
            EXPECT_EQ(floor.stage_states[1][TSS_COLOROP], TOP_DISABLE);
            EXPECT_EQ(floor.textures[0], draws[0]->draw.textures[0]);
            EXPECT_EQ(draws[1]->object, draws[0]->object);
            EXPECT_EQ(draws[1]->value, draws[0]->value);
            // The lights set: the sun, the negative sun of the floor, the fixed light again.
            auto lights = render_recording_calls(d, REC_SET_LIGHT);
            ASSERT_EQ(lights.size(), 3u);
            EXPECT_EQ(lights[0]->light.diffuse.r, 1.0f);
            // A negative diffuse value takes away from the floor's ambient where the surface faces
            // the sun, so the second pass adds least on the day side.
            EXPECT_EQ(lights[1]->light.diffuse.r, -SUNLIGHT_FLOOR_FADE);
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(lights[1]->light.direction[i], lights[0]->light.direction[i]);
            EXPECT_EQ(lights[2]->light.diffuse.r, 1.0f);
        }
        EXPECT_EQ(d->render_states[RS_ADDITIVE], 0u);
        EXPECT_EQ(d->render_states[RS_AMBIENT], RENDER_AMBIENT);
        EXPECT_EQ(r->lights[0].diffuse.r, 1.0f);
        r->calls.clear();
        moon->on_draw(moon);
        EXPECT_EQ(render_recording_calls(d, REC_DRAW_PRIMITIVE).size(), 1u);
    }
}

// The spin stops while Rotate is off, and while a click picks the home place (Rotate left on,
// so that the place clicked is the place meant); it goes on from where it stood afterwards,
// without a jump for the paused time.
TEST_F(Planets, UpdateSpinsOnlyWithViewRotateAndNotWhilePicking)
{
    struct Pause {
        const char *what;
        void (*hold)();
        void (*release)();
    };
    const Pause pauses[] = {
        {"Rotate off", [] { setting_set_number(Setting::view_rotate, 0); },
         [] { setting_set_number(Setting::view_rotate, 1); }},
        {"picking", [] { ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1); },
         [] {
             // Rotate is still on here, so the stop came from the picker and not from the setting.
             EXPECT_EQ(setting_number(Setting::view_rotate), 1);
             coordinate_picker_cancel();
         }},
    };
    for (const Pause &pause : pauses) {
        SCOPED_TRACE(pause.what);
        fake_now = 0;
        planet_set_clock(fake_clock);
        ASSERT_EQ(planets_create(d), 1);
        SceneObject *earth = scene_list_head();
        auto *p = static_cast<PlanetRecord *>(earth->data);
        earth->on_update(earth);
        // This update falls into the pause: it moves the tick to 2000 and leaves the angle at 0.
        fake_now = 2000;
        pause.hold();
        earth->on_update(earth);
        EXPECT_EQ(p->angle, 0.0f);
        fake_now = 4000;
        pause.release();
        earth->on_update(earth);
        // Time from 2000 to 4000 counts: 2000 * 0.00005 = 0.1. With the paused time it would be
        // 0.2.
        EXPECT_NEAR(p->angle, 0.1f, 1e-6);
        // Comparing addresses shows that callers get the record's own matrix, which follows later
        // updates, and not a copy.
        EXPECT_EQ(&planet_rotation(earth), &p->rotation);
        // The fixture does not remove the clock or free the scene between rounds, and the next
        // round creates both bodies again.
        planet_set_clock(nullptr);
        scene_free_all();
    }
}

TEST_F(Planets, RateZeroFailsAndAnyPositiveRateWorks)
{
    setting_set_number(Setting::sphere_polygon_rate, 0);
    EXPECT_EQ(planets_create(d), 0);
    // A rate of 0 fails before an earth is in the list, unlike a failed vertex buffer, which
    // leaves a marked object.
    EXPECT_EQ(scene_object_find("earth"), nullptr);
    setting_set_number(Setting::sphere_polygon_rate, 1);
    ASSERT_EQ(planets_create(d), 1);
    auto *p = static_cast<PlanetRecord *>(scene_object_find("earth")->data);
    // Rate 1 gives one band and two slices, as 30 gives 30 and 60, so three columns of two
    // vertices: 6.
    EXPECT_EQ(p->vertex_count, 2u * 1u * 3u);
}

TEST_F(Planets, FailedVertexBufferMarksTheObjectAndFails)
{
    render_recording(d)->fail_vertex_buffers = 1;
    EXPECT_EQ(planets_create(d), 0);
    SceneObject *earth = scene_object_find("earth");
    ASSERT_NE(earth, nullptr);
    EXPECT_EQ(earth->remove_mark, 1);
    // The object exists before its buffer is made, so the failure can only mark it; the next
    // update pass takes it out of the list.
    scene_update_all();
    EXPECT_EQ(scene_object_find("earth"), nullptr);
}

TEST_F(Planets, LightOfTheScene)
{
    // No planets are created here: the light is already set once the device exists.
    Recording *r = render_recording(d);
    EXPECT_EQ(r->light_enabled[0], 1);
    const Light &l = r->lights[0];
    EXPECT_EQ(l.diffuse.r, 1.0f);
    EXPECT_EQ(l.specular.r, 0.0f);
    EXPECT_EQ(l.ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(l.range, 100.0f);
    // The direction is stored at unit length: the root of 10200 is about 100.995, so x is about
    // 0.990 and z about -0.099.
    float len = std::sqrt(100.0f * 100.0f + 10.0f * 10.0f + 10.0f * 10.0f);
    EXPECT_NEAR(l.direction[0], 100.0f / len, 1e-6);
    EXPECT_NEAR(l.direction[2], -10.0f / len, 1e-6);
    EXPECT_EQ(d->render_states[RS_LIGHTING], 1u);
}

} // namespace
