// The floor's lines drawn on the CPU: projected with the device's transforms, stepped into one
// RGBA picture of the drawing's size with a depth buffer of its own (the nearer line wins, as
// under the depth test), and laid over the frame as one textured, blended quad: what the lines
// would cost if they never reached the renderer's line setup. The earth's depth is not there,
// so the part of a line behind the limb shows too: this is the cost, not the picture.
#include "bench/frame/bench_cpu_lines.h"

#include "bench/frame/bench_batch.h"

#include "scene/math3d.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

struct CpuLines {
    std::vector<Vec3> lines; // pairs of positions, earth model space
    std::vector<uint32_t> pixels;
    std::vector<float> depths; // of the nearest line at each pixel, 0 (near) to 1 (far)
    int width, height;
    GLuint texture;
    uint32_t colour;
};

CpuLines cpu;

struct ScreenPoint {
    float x, y, z;
    bool in_front;
};

ScreenPoint project(Vec3 p, const Matrix &m, int width, int height)
{
    // A point behind the eye (w not above 0) has no place on the drawing.
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w <= 1e-6f) return {0, 0, 0, false};
    Vec3 c = vec3_transform_coord(p, m);
    return {(c.x + 1.0f) * 0.5f * float(width), (1.0f - c.y) * 0.5f * float(height), c.z, true};
}

void step_line(ScreenPoint a, ScreenPoint b)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    int n = int(std::ceil(std::fmax(std::fabs(dx), std::fabs(dy))));
    if (n < 1) n = 1;
    float sx = dx / float(n), sy = dy / float(n), sz = (b.z - a.z) / float(n);
    float x = a.x, y = a.y, z = a.z;
    for (int i = 0; i < n; i++, x += sx, y += sy, z += sz) {
        int px = int(x), py = int(y);
        if (unsigned(px) >= unsigned(cpu.width) || unsigned(py) >= unsigned(cpu.height)) continue;
        size_t at = size_t(py) * size_t(cpu.width) + size_t(px);
        if (z > cpu.depths[at]) continue;
        cpu.depths[at] = z;
        cpu.pixels[at] = cpu.colour;
    }
}

void lay_over(RenderDevice *d)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, d->width, d->height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, cpu.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // A new image each frame: the renderer may still read the last one.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, cpu.width, cpu.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 cpu.pixels.data());
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(float(d->width), 0);
    glTexCoord2f(1, 1);
    glVertex2f(float(d->width), float(d->height));
    glTexCoord2f(0, 1);
    glVertex2f(0, float(d->height));
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopClientAttrib();
    glPopAttrib();
}

void cpu_lines_on_draw(SceneObject *)
{
    RenderDevice *d = render_device();
    SceneObject *earth = scene_object_find("earth");
    if (!d || !earth) return;
    cpu.width = d->width;
    cpu.height = d->height;
    cpu.pixels.assign(size_t(cpu.width) * size_t(cpu.height), 0); // keeps the memory
    cpu.depths.assign(cpu.pixels.size(), 1.0f);
    Matrix m =
        matrix_multiply(matrix_multiply(planet_rotation(earth), d->transforms[TRANSFORM_VIEW]),
                        d->transforms[TRANSFORM_PROJECTION]);
    for (size_t i = 0; i + 1 < cpu.lines.size(); i += 2) {
        ScreenPoint a = project(cpu.lines[i], m, cpu.width, cpu.height);
        ScreenPoint b = project(cpu.lines[i + 1], m, cpu.width, cpu.height);
        if (a.in_front && b.in_front) step_line(a, b);
    }
    lay_over(d);
}

} // namespace

int bench_cpu_lines_begin(const Vec3 *lines, int count, uint32_t colour)
{
    cpu.lines.assign(lines, lines + 2 * count);
    cpu.colour = colour;
    glGenTextures(1, &cpu.texture);
    return bench_batch_take_draws(cpu_lines_on_draw);
}

void bench_cpu_lines_end()
{
    bench_batch_end();
    glDeleteTextures(1, &cpu.texture);
    cpu.texture = 0;
    cpu.lines.clear();
}
