// Line batching: the colour a normal-less vertex is lit with, which draws may join, and the
// batch's key.
#include "scene/line_batch.h"

#include "scene/line_material.h"

#include "scene/render_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace
{

uint32_t rgba(int r, int g, int b, int a)
{
    unsigned char bytes[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b,
                              (unsigned char)a};
    uint32_t v;
    memcpy(&v, bytes, sizeof v);
    return v;
}

struct ColourCase {
    const char *name;
    Material material;
    uint32_t ambient;
    float light_ambient; // of the one light, when on
    int light_on;
    uint32_t expected;
};

TEST(LineBatch, ColourIsEmissivePlusAmbientUnderEveryAmbientLightClamped)
{
    const float c = 150 / 255.0f;
    const ColourCase cases[] = {
        {"emissive only",
         {{0, 0, 0, 1}, {0, 0, 0, 0}, {}, {c, 0, 1, 0}, 0},
         0xA0A0A0,
         0,
         0,
         rgba(150, 0, 255, 255)},
        {"ambient under A0A0A0",
         {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {}, {}, 0},
         0xA0A0A0,
         0,
         0,
         rgba(80, 160, 0, 0)},
        {"a light's ambient adds",
         {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {}, {}, 0},
         0x000000,
         0.2f,
         1,
         rgba(26, 51, 0, 0)},
        {"a light that is off adds nothing",
         {{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {}, {}, 0},
         0,
         0.2f,
         0,
         rgba(0, 0, 0, 0)},
        {"saturates at 255",
         {{0, 0, 0, 0}, {3, 1, 0, 0}, {}, {}, 0},
         0xA0A0A0,
         0,
         0,
         rgba(255, 160, 0, 0)},
    };
    for (const ColourCase &k : cases) {
        Light l = {};
        l.ambient = {k.light_ambient, k.light_ambient, k.light_ambient, 1};
        int on = k.light_on;
        EXPECT_EQ(line_lit_colour(k.material, k.ambient, {&l, &on, 1}), k.expected) << k.name;
    }
}

TEST(LineBatch, OnlyLitBarePositionLinesJoinAndAChangedTransformEndsTheBatch)
{
    RenderDevice *d = render_device_create_null(64, 64);
    ASSERT_NE(d, nullptr);
    d->set_render_state(d, RS_LIGHTING, 1);
    EXPECT_TRUE(line_batch_accepts(d, PT_LINELIST, VF_XYZ, 0));
    EXPECT_FALSE(line_batch_accepts(d, PT_TRIANGLELIST, VF_XYZ, 0));
    EXPECT_FALSE(line_batch_accepts(d, PT_LINELIST, VF_XYZ_NORMAL_TEX1, 0));
    EXPECT_FALSE(line_batch_accepts(d, PT_LINELIST, VF_XYZ, 1));
    d->set_render_state(d, RS_LIGHTING, 0);
    EXPECT_FALSE(line_batch_accepts(d, PT_LINELIST, VF_XYZ, 0));

    LineBatch b = {};
    EXPECT_TRUE(line_batch_matches(&b, d));
    Vec3 line[2] = {{0, 0, 0}, {1, 2, 3}};
    ASSERT_EQ(line_batch_append(&b, d, line, 2, 7u), 1);
    ASSERT_EQ(line_batch_append(&b, d, line, 2, 9u), 1);
    EXPECT_EQ(b.count, 4u);
    EXPECT_EQ(b.colours[1], 7u);
    EXPECT_EQ(b.colours[2], 9u);
    EXPECT_EQ(b.positions[3].z, 3.0f);
    EXPECT_TRUE(line_batch_matches(&b, d));
    Matrix moved = matrix_translation(0, 0, 1);
    d->set_transform(d, TRANSFORM_WORLD, &moved);
    EXPECT_FALSE(line_batch_matches(&b, d));
    // Set back to what the batch holds, it joins again: the matrices decide, not the count of
    // changes.
    Matrix identity = matrix_identity();
    d->set_transform(d, TRANSFORM_WORLD, &identity);
    EXPECT_TRUE(line_batch_matches(&b, d));
    EXPECT_TRUE(line_batch_matches(&b, d));
    line_batch_clear(&b);
    EXPECT_TRUE(line_batch_matches(&b, d));
    d->set_render_state(d, RS_ZENABLE, 0);
    ASSERT_EQ(line_batch_append(&b, d, line, 2, 7u), 1);
    d->set_render_state(d, RS_ZENABLE, 1);
    EXPECT_FALSE(line_batch_matches(&b, d));
    line_batch_release(&b);
    render_device_release(d);
}

// Lines go row by row through the 64-pixel tiles of their first point, in their order within a
// tile, with their colours; lines off the drawing or behind the eye come last, in order. The
// projection puts w = z, so that x and y are divided by the depth as a camera's would be.
TEST(LineBatch, SortByTileGroupsByTheTileOfTheFirstPointKeepingTheOrderWithin)
{
    RenderDevice *d = render_device_create_null(128, 128);
    ASSERT_NE(d, nullptr);
    Matrix perspective = matrix_identity();
    perspective.m[2][3] = 1.0f;
    perspective.m[3][3] = 0.0f;
    d->set_transform(d, TRANSFORM_PROJECTION, &perspective);
    // On the 128 x 128 drawing at depth 2: x / 2 = -0.25 is pixel 48 (column 0), 0.5 is 96
    // (column 1); y / 2 = 0.5 is row 0 (the top), -0.5 row 1.
    struct Line {
        Vec3 first;
        uint32_t colour;
    } lines[] = {
        {{1.0f, -1.0f, 2.0f}, 1},  // column 1, row 1
        {{-0.5f, 1.0f, 2.0f}, 2},  // column 0, row 0
        {{5.0f, 0.0f, 2.0f}, 3},   // off the drawing to the right
        {{1.0f, 1.0f, 2.0f}, 4},   // column 1, row 0
        {{-0.5f, 1.0f, -2.0f}, 5}, // behind the eye
        {{-0.5f, -1.0f, 2.0f}, 6}, // column 0, row 1
        {{-0.5f, 1.0f, 4.0f}, 7},  // column 0, row 0 again, after line 2
    };
    const uint32_t expected[] = {2, 7, 4, 6, 1, 3, 5};
    LineBatch b = {};
    for (const Line &l : lines) {
        Vec3 pair[2] = {l.first, {0.0f, 0.0f, float(l.colour)}};
        ASSERT_EQ(line_batch_append(&b, d, pair, 2, l.colour), 1);
    }
    ASSERT_EQ(line_batch_sort_by_tile(&b, d->width, d->height), 1);
    ASSERT_EQ(b.count, 14u);
    for (size_t i = 0; i < std::size(expected); i++) {
        EXPECT_EQ(b.colours[2 * i], expected[i]) << i;
        EXPECT_EQ(b.colours[2 * i + 1], expected[i]) << i;
        EXPECT_EQ(b.positions[2 * i + 1].z, float(expected[i])) << "its second point, " << i;
    }
    // A drawing of more tiles than LINE_BATCH_MAX_TILES is grouped in coarser squares: on
    // 8192 x 8192 pixels, lines 2 and 7 (rows 2048 and 3072) no longer share one.
    const uint32_t expected_large[] = {2, 4, 7, 6, 1, 3, 5};
    ASSERT_EQ(line_batch_sort_by_tile(&b, 8192, 8192), 1);
    for (size_t i = 0; i < std::size(expected_large); i++)
        EXPECT_EQ(b.colours[2 * i], expected_large[i]) << i;
    line_batch_release(&b);
    render_device_release(d);
}

// Every byte, the same floats as dividing at run time: the lines keep their exact colours.
TEST(LineMaterial, EmissiveIsTheByteOver255AndDiffuseOver256)
{
    for (int c = 0; c < 256; c++) {
        volatile float byte = float(c); // divided at run time, not by the compiler
        Material m = line_material_of(uint8_t(c), uint8_t(255 - c), 0);
        EXPECT_EQ(m.emissive.r, byte / 255.0f) << c;
        EXPECT_EQ(m.emissive.g, (255.0f - byte) / 255.0f) << c;
        EXPECT_EQ(m.emissive.b, 0.0f);
        EXPECT_EQ(m.diffuse.r, byte / 256.0f) << c;
        EXPECT_EQ(m.ambient.r, 0.0f);
        EXPECT_EQ(m.diffuse.a, 0.0f);
    }
}

} // namespace
