// The GL device: OpenGL 2.1 fixed function on the host's SDL GL context. The Direct3D 8 states
// are kept in the shared shadow and turned into GL state right before each draw, because
// ImGui's renderer changes GL state between our frames.
#include "scene/render_device.h"

#include "scene/line_batch.h"
#include "scene/render_device_shadow.h"
#include "scene/text_overlay_imgui.h"
#include "scene/vertex_memory.h"

#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

// GL guarantees at least eight fixed-function lights, so GL_LIGHT0 + i is valid for every index
// below this without asking the driver.
inline constexpr int GL_DEVICE_LIGHTS = 8;

// Mesa's software rasteriser (llvmpipe) sets up and bins every primitive on this thread and
// starts its rasteriser threads only when GL is flushed. The triangles of a frame are handed
// over before the lines are gathered, and a long batch is drawn in runs of this many lines
// with a flush after each but the last, so that one run is rasterised while the next is
// binned: for 10,000 markers the frame takes about two thirds of the time. A flush costs a
// hardware driver next to nothing.
inline constexpr uint32_t LINE_RUN = 2048;
// Below this many lines the order of a batch is kept (line_batch_sort_by_tile gains nothing).
inline constexpr uint32_t LINE_SORT_MIN = 1024;

struct Texture {
    GLuint id;
    int width, height;
};

struct Mesh {
    // Eight floats per vertex: position, normal, texture coordinates, the layout that
    // bind_vertices reads as VF_XYZ_NORMAL_TEX1. The three arrays are the mesh's own malloc
    // copies.
    float *vertices;
    uint32_t *indices;
    MeshSubset *subsets;
    uint32_t vertex_count, index_count, subset_count;
};

struct GlDevice {
    RenderDevice device;
    Light lights[GL_DEVICE_LIGHTS];
    int light_on[GL_DEVICE_LIGHTS];
    Texture *textures[RENDER_TEXTURE_STAGES];
    // Unlit line draws waiting for one call each: the thin lines, and the wider ones (trails,
    // a highlighted marker), so that alternating widths do not split the batches.
    LineBatch lines[2];
    // The ambient light of the lines while the lights and the global ambient stay (lit_valid
    // is cleared by every light call): one sum per frame instead of one per line draw.
    LineLightSum lit_sum;
    uint32_t lit_ambient;
    int lit_valid;
    int draws_unflushed; // draws outside the line batches since GL was last flushed
};

// Valid only for devices made by render_device_create_gl; a plain RenderDevice has no lights or
// textures behind it.
static GlDevice *gl_of(RenderDevice *d)
{
    return reinterpret_cast<GlDevice *>(d);
}

static void gl_set_transform(RenderDevice *d, TransformKind kind, const Matrix *m)
{
    render_shadow_transform(d, kind, m);
}

static void gl_set_light(RenderDevice *d, int index, const Light *light)
{
    if (index < 0 || index >= GL_DEVICE_LIGHTS) return;
    gl_of(d)->lights[index] = *light;
    gl_of(d)->lit_valid = 0;
}

static void gl_light_enable(RenderDevice *d, int index, int on)
{
    if (index < 0 || index >= GL_DEVICE_LIGHTS) return;
    gl_of(d)->light_on[index] = on;
    gl_of(d)->lit_valid = 0;
}

static void gl_set_material(RenderDevice *d, const Material *m)
{
    render_shadow_material(d, m);
}

static void gl_set_render_state(RenderDevice *d, RenderState state, uint32_t value)
{
    render_shadow_render_state(d, state, value);
}

static void gl_set_stage_state(RenderDevice *d, int stage, TextureStageState state, uint32_t value)
{
    render_shadow_stage_state(d, stage, state, value);
}

// Null is a valid texture and unbinds the stage. A stage out of range is ignored.
static void gl_set_texture(RenderDevice *d, int stage, Texture *t)
{
    if (stage >= 0 && stage < RENDER_TEXTURE_STAGES) gl_of(d)->textures[stage] = t;
}

// Direct3D clips depth to 0..w, GL to -w..w: z' = 2z - w after the projection.
static Matrix gl_projection(const Matrix &p)
{
    Matrix z = matrix_identity();
    // With row vectors, z' = z * m[2][2] + w * m[3][2] = 2z - w. For w = 10, the near plane z = 0
    // becomes -10 and the far plane z = 10 stays 10, the two ends of GL's range.
    z.m[2][2] = 2.0f;
    z.m[3][2] = -1.0f;
    // Vectors multiply from the left, so p acts first and the depth remap second.
    return matrix_multiply(p, z);
}

// Row-vector matrices in row-major memory are exactly GL's column-major column-vector form.
static void load_view(const Matrix &projection, const Matrix &view)
{
    glMatrixMode(GL_PROJECTION);
    Matrix p = gl_projection(projection);
    glLoadMatrixf(&p.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&view.m[0][0]);
}

static void load_matrices(GlDevice *g)
{
    RenderDevice *d = &g->device;
    load_view(d->transforms[TRANSFORM_PROJECTION], d->transforms[TRANSFORM_VIEW]);
    // Light directions are world space: given while only the view is loaded.
    for (int i = 0; i < GL_DEVICE_LIGHTS; i++) {
        if (!g->light_on[i]) {
            glDisable(GL_LIGHT0 + i);
            continue;
        }
        const Light &l = g->lights[i];
        GLfloat towards[4] = {-l.direction[0], -l.direction[1], -l.direction[2], 0.0f};
        GLfloat diffuse[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
        GLfloat ambient[4] = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
        GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightfv(GL_LIGHT0 + i, GL_POSITION, towards);
        glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0 + i, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0 + i, GL_SPECULAR, none); // specular highlights are off in D3D
        glEnable(GL_LIGHT0 + i);
    }
    glMultMatrixf(&d->transforms[TRANSFORM_WORLD].m[0][0]);
}

static void colour4(const ColourValue &c, GLfloat out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Both faces get the same values, so the material holds whichever winding apply_render_states
// selects. Specular is black here as for the lights, which leaves diffuse, ambient and emissive to
// make the lit colour.
static void apply_material(const Material &m)
{
    GLfloat c[4];
    colour4(m.diffuse, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    colour4(m.ambient, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    colour4(m.emissive, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
}

// RS_WRAP0 (interpolating texture coordinates the short way round) has no GL counterpart and
// needs none: the sphere's u and v step by one column or band, never across the seam.
static void apply_render_states(const RenderDevice *d)
{
    const uint32_t *rs = d->render_states;
    if (rs[RS_LIGHTING])
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    uint32_t a = rs[RS_AMBIENT];
    GLfloat ambient[4] = {((a >> 16) & 0xFF) / 255.0f, ((a >> 8) & 0xFF) / 255.0f,
                          (a & 0xFF) / 255.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (rs[RS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(GL_TRUE);
    // Culling "counter-clockwise" keeps the triangles that appear clockwise on the screen.
    if (rs[RS_CULLMODE] == CULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(rs[RS_CULLMODE] == CULL_CCW ? GL_CW : GL_CCW);
    }
    if (rs[RS_ADDITIVE]) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
    } else {
        glDisable(GL_BLEND);
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_SCISSOR_TEST);
    glShadeModel(GL_SMOOTH);
    glLineWidth(rs[RS_LINEWIDTH] > 1 ? GLfloat(rs[RS_LINEWIDTH]) : 1.0f);
}

// Modes other than mirror and clamp fall back to repeat.
static GLint gl_address(uint32_t mode)
{
    switch (mode) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// GL folds Direct3D's separate min and mip filters into one value. Linear min with point mip gives
// GL_LINEAR_MIPMAP_NEAREST; a mip value that is neither linear nor point reads level 0 only.
static GLint gl_min_filter(uint32_t min, uint32_t mip)
{
    bool linear = min == TEXF_LINEAR;
    if (mip == TEXF_LINEAR) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    if (mip == TEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR : GL_NEAREST;
}

static GLint gl_source(uint32_t arg)
{
    switch (arg) {
    case TA_TEXTURE: return GL_TEXTURE;
    case TA_DIFFUSE: return GL_PRIMARY_COLOR;
    // On unit 0 GL_PREVIOUS equals the primary colour, so other arguments resolve to the lit
    // vertex colour here.
    default: return GL_PREVIOUS;
    }
}

// One combiner channel (GL_COMBINE_RGB or GL_COMBINE_ALPHA) from a D3D operation.
static void combine_channel(GLenum combine, GLenum src0, GLenum src1, uint32_t op, uint32_t arg1,
                            uint32_t arg2)
{
    switch (op) {
    case TOP_MODULATE:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, src0, gl_source(arg1));
        glTexEnvi(GL_TEXTURE_ENV, src1, gl_source(arg2));
        break;
    case TOP_LERP_BY_DIFFUSE:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, src0, gl_source(arg1));
        glTexEnvi(GL_TEXTURE_ENV, src1, gl_source(arg2));
        glTexEnvi(GL_TEXTURE_ENV, combine == GL_COMBINE_RGB ? GL_SRC2_RGB : GL_SRC2_ALPHA,
                  GL_PRIMARY_COLOR);
        break;
    case TOP_SELECTARG2:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, gl_source(arg2));
        break;
    case TOP_SELECTARG1:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, gl_source(arg1));
        break;
    default: // a disabled stage 0 passes the lit colour on
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, GL_PRIMARY_COLOR);
        break;
    }
}

// Stages 0 and 1 (the earth's night side uses the second); the scene never enables stage 2.
// Without a texture a stage is off, so untextured draws show the lit material colour whatever
// the stage selects.
static void apply_stage(GlDevice *g, int stage)
{
    const uint32_t *st = g->device.stage_states[stage];
    Texture *t = g->textures[stage];
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    if (!t || st[TSS_COLOROP] == TOP_DISABLE) {
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_address(st[TSS_ADDRESSU]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_address(st[TSS_ADDRESSV]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    st[TSS_MAGFILTER] == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    gl_min_filter(st[TSS_MINFILTER], st[TSS_MIPFILTER]));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    combine_channel(GL_COMBINE_RGB, GL_SRC0_RGB, GL_SRC1_RGB, st[TSS_COLOROP], st[TSS_COLORARG1],
                    st[TSS_COLORARG2]);
    combine_channel(GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA, st[TSS_ALPHAOP],
                    st[TSS_ALPHAARG1], st[TSS_ALPHAARG2]);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
}

// Stage 1 off with its coordinate array, so no later draw reads the earth's vertices for it.
static void disable_stage1()
{
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
}

static void prepare_draw(GlDevice *g)
{
    apply_render_states(&g->device);
    load_matrices(g);
    apply_material(g->device.material);
    apply_stage(g, 0);
    apply_stage(g, 1);
}

// Positions, and normals and texture coordinates where the layout has them; a layout without
// normals lights as Direct3D does, with a zero normal (ambient and emissive only).
static void bind_vertices(VertexFormat format, const void *memory)
{
    const GLsizei stride = GLsizei(vertex_format_size(format));
    const float *f = static_cast<const float *>(memory);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, f);
    if (format == VF_XYZ_NORMAL_TEX1) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, f + 3);
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) { // the same u, v for both stages
            glClientActiveTexture(unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, stride, f + 6);
        }
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
            glClientActiveTexture(unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glNormal3f(0.0f, 0.0f, 0.0f);
    }
}

static VertexBuffer *gl_vb_create(RenderDevice *, VertexFormat format, uint32_t count)
{
    return vertex_memory_create(format, count);
}

static void *gl_vb_lock(RenderDevice *, VertexBuffer *vb)
{
    return vertex_memory_lock(vb);
}

// Nothing to upload: the lock hands out the very memory that gl_draw_primitive passes to GL.
static void gl_vb_unlock(RenderDevice *, VertexBuffer *) {}

static void gl_vb_release(RenderDevice *, VertexBuffer *vb)
{
    vertex_memory_release(vb);
}

// One batch's lines: colours per vertex, no light (they carry its result). Both ends of every
// line have one colour, so flat shading shows the same pixels and spares the rasteriser the
// colour's interpolation. A failed sort draws the batch in its own order.
static void flush_batch(GlDevice *g, LineBatch &b)
{
    if (b.count == 0) return;
    if (b.depth_test && b.count >= 2 * LINE_SORT_MIN)
        line_batch_sort_by_tile(&b, g->device.width, g->device.height);
    apply_render_states(&g->device);
    glDisable(GL_LIGHTING);
    glLineWidth(b.line_width > 1 ? GLfloat(b.line_width) : 1.0f);
    if (b.depth_test) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_TEXTURE_2D);
    disable_stage1();
    load_view(b.projection, b.view);
    glMultMatrixf(&b.world.m[0][0]);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vec3), b.positions);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.colours);
    glShadeModel(GL_FLAT);
    for (uint32_t first = 0; first < b.count; first += 2 * LINE_RUN) {
        if (first) glFlush();
        uint32_t left = b.count - first;
        glDrawArrays(GL_LINES, GLint(first), GLsizei(left < 2 * LINE_RUN ? left : 2 * LINE_RUN));
    }
    glShadeModel(GL_SMOOTH);
    glDisableClientState(GL_COLOR_ARRAY);
    line_batch_clear(&b);
}

static void flush_lines(GlDevice *g)
{
    for (LineBatch &b : g->lines)
        flush_batch(g, b);
}

static const LineLightSum &line_light(GlDevice *g)
{
    uint32_t ambient = g->device.render_states[RS_AMBIENT];
    if (!g->lit_valid || g->lit_ambient != ambient) {
        g->lit_sum = line_light_sum(ambient, {g->lights, g->light_on, GL_DEVICE_LIGHTS});
        g->lit_ambient = ambient;
        g->lit_valid = 1;
    }
    return g->lit_sum;
}

// A line draw that joins a batch; false when it must be drawn on its own. The thin and the
// wide lines of the same transforms may be drawn in either order while the depth test sorts
// them; without it, the order of the draws is kept.
static bool batch_lines(GlDevice *g, PrimitiveType type, VertexBuffer *vb, uint32_t start,
                        uint32_t vertices)
{
    RenderDevice *d = &g->device;
    int textured = g->textures[0] && d->stage_states[0][TSS_COLOROP] != TOP_DISABLE;
    if (!line_batch_accepts(d, type, vb->format, textured)) return false;
    LineBatch &wanted = g->lines[d->render_states[RS_LINEWIDTH] > 1 ? 1 : 0];
    LineBatch &other = g->lines[&wanted == &g->lines[0] ? 1 : 0];
    bool keep = line_batch_matches(&wanted, d) && line_batch_same_view(&other, d) &&
                (other.count == 0 || d->render_states[RS_ZENABLE]);
    if (!keep) flush_lines(g);
    if (g->draws_unflushed && g->lines[0].count == 0 && g->lines[1].count == 0) {
        glFlush(); // the planets rasterise while the markers are walked and gathered
        g->draws_unflushed = 0;
    }
    uint32_t colour = line_lit_colour_under(d->material, line_light(g));
    const Vec3 *positions = static_cast<const Vec3 *>(vb->memory) + start;
    return line_batch_append(&wanted, d, positions, vertices, colour) == 1;
}

static void gl_draw_primitive(RenderDevice *d, PrimitiveType type, VertexBuffer *vb, uint32_t start,
                              uint32_t count)
{
    if (!vb || count == 0) return;
    GLenum mode = GL_LINES;
    uint64_t vertices = 2ull * count;
    if (type == PT_TRIANGLELIST) {
        mode = GL_TRIANGLES;
        vertices = 3ull * count;
    } else if (type == PT_TRIANGLESTRIP) {
        mode = GL_TRIANGLE_STRIP;
        vertices = count + 2ull;
    }
    assert(start + vertices <= vb->vertex_count && "draw runs past the vertex buffer");
    if (start + vertices > vb->vertex_count) return;
    if (batch_lines(gl_of(d), type, vb, start, uint32_t(vertices))) return;
    flush_lines(gl_of(d));
    prepare_draw(gl_of(d));
    bind_vertices(vb->format, vb->memory);
    glDrawArrays(mode, GLint(start), GLsizei(vertices));
    gl_of(d)->draws_unflushed = 1;
}

// The mipmap chain is built by GL from level 0 (GL_GENERATE_MIPMAP, GL 1.4).
static Texture *gl_texture_create(RenderDevice *, const ImageData *image)
{
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return nullptr;
    Texture *t = new (std::nothrow) Texture{0, image->width, image->height};
    if (!t) return nullptr;
    glGenTextures(1, &t->id);
    if (t->id == 0) {
        delete t;
        return nullptr;
    }
    // The caller's binding on the active unit is saved and put back, so creating a texture between
    // other GL work does not disturb it.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, t->id);
    // Must precede glTexImage2D, because the chain is generated when level 0 is specified.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The source is 8-bit RGBA either way; rgb16 only selects a 16-bit internal format, which
    // drops alpha.
    glTexImage2D(GL_TEXTURE_2D, 0, image->rgb16 ? GL_RGB5 : GL_RGBA8, image->width, image->height,
                 0, GL_RGBA, GL_UNSIGNED_BYTE, image->pixels);
    GLenum err = glGetError();
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (err != GL_NO_ERROR) {
        glDeleteTextures(1, &t->id);
        delete t;
        return nullptr;
    }
    return t;
}

static void gl_texture_release(RenderDevice *d, Texture *t)
{
    if (!t) return;
    GlDevice *g = gl_of(d);
    // Clears the texture from every stage first; otherwise the next draw would follow a dangling
    // pointer in apply_stage0.
    for (Texture *&bound : g->textures)
        if (bound == t) bound = nullptr;
    glDeleteTextures(1, &t->id);
    delete t;
}

static Mesh *gl_mesh_create(RenderDevice *, const MeshData *data)
{
    if (!data || !data->vertex_count || !data->index_count) return nullptr;
    // Checked once here so that glDrawElements can never fetch a vertex outside the array. With 4
    // vertices, index 4 rejects the whole mesh.
    for (uint32_t i = 0; i < data->index_count; i++)
        if (data->indices[i] >= data->vertex_count) return nullptr;
    Mesh *m = new (std::nothrow) Mesh{};
    if (!m) return nullptr;
    m->vertices = static_cast<float *>(malloc(sizeof(float) * 8 * data->vertex_count));
    m->indices = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * data->index_count));
    // One extra element keeps the size above zero: malloc(0) may return null, which would look
    // like a failed allocation for a mesh without subsets.
    m->subsets = static_cast<MeshSubset *>(malloc(sizeof(MeshSubset) * (data->subset_count + 1)));
    if (!m->vertices || !m->indices || !m->subsets) {
        free(m->vertices);
        free(m->indices);
        free(m->subsets);
        delete m;
        return nullptr;
    }
    memcpy(m->vertices, data->vertices, sizeof(float) * 8 * data->vertex_count);
    memcpy(m->indices, data->indices, sizeof(uint32_t) * data->index_count);
    memcpy(m->subsets, data->subsets, sizeof(MeshSubset) * data->subset_count);
    m->vertex_count = data->vertex_count;
    m->index_count = data->index_count;
    m->subset_count = data->subset_count;
    return m;
}

static void gl_mesh_release(RenderDevice *, Mesh *m)
{
    if (!m) return;
    free(m->vertices);
    free(m->indices);
    free(m->subsets);
    delete m;
}

static void gl_mesh_draw_subset(RenderDevice *d, Mesh *m, uint32_t subset)
{
    if (!m || subset >= m->subset_count) return;
    const MeshSubset &s = m->subsets[subset];
    if (s.index_count == 0 || uint64_t(s.first_index) + s.index_count > m->index_count) return;
    flush_lines(gl_of(d));
    prepare_draw(gl_of(d));
    bind_vertices(VF_XYZ_NORMAL_TEX1, m->vertices);
    glDrawElements(GL_TRIANGLES, GLsizei(s.index_count), GL_UNSIGNED_INT,
                   m->indices + s.first_index);
    gl_of(d)->draws_unflushed = 1;
}

static int gl_font_create(RenderDevice *)
{
    return overlay_font_imgui_create();
}

static void gl_font_release(RenderDevice *)
{
    overlay_font_imgui_release();
}

static void gl_draw_text(RenderDevice *d, const char *text, int left, int top, int right,
                         int bottom, uint32_t colour)
{
    // drawing_top shifts the rectangle down without resizing it: with 24, a top of 10 and bottom
    // of 30 become 34 and 54. Without a host there is no shift.
    int offset = d->host ? d->host->drawing_top : 0;
    overlay_text_imgui_draw(text, left, top + offset, right, bottom + offset, colour);
}

// The drawing area is the bottom width x height of the drawable (GL's origin is bottom-left).
static void gl_clear(RenderDevice *d, uint32_t colour, float depth)
{
    for (LineBatch &b : gl_of(d)->lines) // lines of a frame that was never ended
        line_batch_clear(&b);
    glViewport(0, 0, d->width, d->height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                 (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
    glDepthMask(GL_TRUE);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static void gl_begin_scene(RenderDevice *d)
{
    glViewport(0, 0, d->width, d->height);
    // Texture coordinates must arrive unchanged, so the texture matrix is reset once per scene;
    // prepare_draw does not touch it.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

static void gl_end_scene(RenderDevice *d)
{
    flush_lines(gl_of(d));
    disable_stage1();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisableClientState(GL_NORMAL_ARRAY);
}

static int gl_present(RenderDevice *d)
{
    const RenderHost *h = d->host;
    if (!h) return 1;
    // The UI is drawn before the swap so that it lands in the same frame. A missing host or swap
    // callback counts as success.
    if (h->render_ui) h->render_ui(h->user);
    return h->swap ? h->swap(h->user) : 1;
}

// The context and its objects survive a resize; only the drawing size changes.
static int gl_resize(RenderDevice *, int width, int height)
{
    return width > 0 && height > 0;
}

static void gl_destroy(RenderDevice *d)
{
    for (LineBatch &b : gl_of(d)->lines)
        line_batch_release(&b);
    delete gl_of(d);
}

static void fill_table(RenderDevice *d)
{
    d->set_transform = gl_set_transform;
    d->set_light = gl_set_light;
    d->light_enable = gl_light_enable;
    d->set_material = gl_set_material;
    d->set_render_state = gl_set_render_state;
    d->set_texture_stage_state = gl_set_stage_state;
    d->vertex_buffer_create = gl_vb_create;
    d->vertex_buffer_lock = gl_vb_lock;
    d->vertex_buffer_unlock = gl_vb_unlock;
    d->vertex_buffer_release = gl_vb_release;
    d->draw_primitive = gl_draw_primitive;
    d->texture_create = gl_texture_create;
    d->texture_release = gl_texture_release;
    d->set_texture = gl_set_texture;
    d->mesh_create = gl_mesh_create;
    d->mesh_release = gl_mesh_release;
    d->mesh_draw_subset = gl_mesh_draw_subset;
    d->font_create = gl_font_create;
    d->font_release = gl_font_release;
    d->draw_text = gl_draw_text;
    d->clear = gl_clear;
    d->begin_scene = gl_begin_scene;
    d->end_scene = gl_end_scene;
    d->present = gl_present;
    d->resize = gl_resize;
    d->destroy = gl_destroy;
}

// The window and its context belong to the host; full screen is the window's business, so the
// flag only documents the caller's mode.
RenderDevice *render_device_create_gl(const RenderHost *host, int width, int height, int)
{
    // The context must already be current on this thread, since no call here creates one or makes
    // it current.
    if (!host || !SDL_GL_GetCurrentContext() || width <= 0 || height <= 0) return nullptr;
    const GLubyte *version = glGetString(GL_VERSION);
    if (!version) return nullptr;
    // Value initialization starts with all lights off and no texture on any stage.
    GlDevice *g = new (std::nothrow) GlDevice{};
    if (!g) return nullptr;
    RenderDevice *d = &g->device;
    // The table comes first, so that the set-up calls below, which receive only d, find its
    // operations in place.
    fill_table(d);
    render_device_init_common(d, host, width, height);
    render_device_apply_creation_states(d);
    return d;
}
