// The space backdrop mesh: small quads on a sphere well inside the far plane. The light must
// not dim the stars, so their materials are black with an emissive grey.
#include "tools/make_assets/star_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Reads stars from comma-separated lines and writes them as one mesh of tiny quads.
// star_backdrop_write first finds the largest second angle, which direction needs to spread the
// stars over the sphere, then writes vertices, faces and materials in that order. The three lists
// must agree: star i owns vertices 4i to 4i+3 and the four faces starting at 4i, and each of those
// faces names the star's brightness level.
inline constexpr int BRIGHTNESS_LEVELS = 8;
inline constexpr float BRIGHTEST_MAGNITUDE = -1.5f;
// Brightness falls from 1 at magnitude -1.5 and reaches the floor of 0.25 at about 6.8.
inline constexpr float DIMMING_PER_MAGNITUDE = 0.09f;
inline constexpr float DIMMEST_BRIGHTNESS = 0.25f;

// Appends to out without clearing it, and may have added stars even when it returns 0.
int star_catalogue_read(const char *path, std::vector<Star> *out)
{
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        // name,ra,angle,magnitude,class: the name may hold blanks but no commas.
        char *c1 = strchr(line, ',');
        if (!c1) continue;
        char *end = nullptr;
        Star s;
        s.ra = strtof(c1 + 1, &end);
        // strtof leaves end at its start when it finds no number; the comma test also refuses
        // trailing text such as "1.2x".
        if (end == c1 + 1 || *end != ',') continue;
        char *c2 = end;
        s.angle = strtof(c2 + 1, &end);
        if (end == c2 + 1 || *end != ',') continue;
        char *c3 = end;
        s.magnitude = strtof(c3 + 1, &end);
        // No comma is required after the magnitude, so a line may lack the class.
        if (end == c3 + 1) continue;
        out->push_back(s);
    }
    // fgets returns null both at the end and on an error; only ferror tells them apart, and it has
    // to be asked before fclose.
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

static float brightness(float magnitude)
{
    // Magnitude 3 gives 1 - 4.5 * 0.09 = 0.595.
    float b = 1.0f - (magnitude - BRIGHTEST_MAGNITUDE) * DIMMING_PER_MAGNITUDE;
    return std::clamp(b, DIMMEST_BRIGHTNESS, 1.0f);
}

static int level_of(float b)
{
    // 0.595 gives 0.345 / 0.75 * 8 = 3.68, so level 3. Full brightness gives 8, which the clamp
    // brings back to the last level, 7.
    int level = int((b - DIMMEST_BRIGHTNESS) / (1.0f - DIMMEST_BRIGHTNESS) * BRIGHTNESS_LEVELS);
    return std::clamp(level, 0, BRIGHTNESS_LEVELS - 1);
}

static float level_brightness(int level)
{
    // The middle of the level's range: level 3 gives 0.25 + 0.75 * 3.5 / 8 = 0.578.
    return DIMMEST_BRIGHTNESS +
           (1.0f - DIMMEST_BRIGHTNESS) * (float(level) + 0.5f) / float(BRIGHTNESS_LEVELS);
}

struct V3 {
    float x, y, z;
};

static V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

static V3 unit(V3 a)
{
    float n = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    return n > 0.0f ? V3{a.x / n, a.y / n, a.z / n} : a;
}

// The catalogue's second angle runs over 0 .. about 1.73 rad with a near-uniform spread;
// taken as the sine of the latitude it fills the sky evenly.
static V3 direction(const Star &s, float angle_max)
{
    float t = angle_max > 0.0f ? s.angle / angle_max : 0.5f;
    // With a maximum of 1.73, an angle of 1.2975 gives t = 0.75 and a sine of 0.5. The clamp keeps
    // the square root below from going negative.
    float sin_lat = std::clamp(2.0f * t - 1.0f, -1.0f, 1.0f);
    float cos_lat = sqrtf(1.0f - sin_lat * sin_lat);
    return {cos_lat * cosf(s.ra), sin_lat, cos_lat * sinf(s.ra)};
}

// Four corners of the star's quad, tangent to the sphere.
static void quad(V3 p, float radius, float half, V3 out[4])
{
    // The helper must not be nearly parallel to p, or the cross product shrinks towards zero; near
    // the poles x replaces y.
    V3 helper = fabsf(p.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    V3 e1 = unit(cross(helper, p));
    // Already of unit length, since p and e1 are perpendicular unit vectors.
    V3 e2 = cross(p, e1);
    // The corners run around the quad, so 0 and 2 are opposite; write_faces splits it along that
    // diagonal.
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; k++)
        out[k] = {p.x * radius + (sx[k] * e1.x + sy[k] * e2.x) * half,
                  p.y * radius + (sx[k] * e1.y + sy[k] * e2.y) * half,
                  p.z * radius + (sx[k] * e1.z + sy[k] * e2.z) * half};
}

static void write_vertices(FILE *f, const std::vector<Star> &stars, float radius, float amax)
{
    fprintf(f, " %zu;\n", stars.size() * 4);
    for (size_t i = 0; i < stars.size(); i++) {
        // The size follows the exact brightness, while the material uses its level. At radius 50,
        // half runs from 0.0425 to 0.08.
        float b = brightness(stars[i].magnitude);
        // Brighter stars get bigger quads: about 1.5 to 3 pixels at 640 x 480.
        float half = radius * (0.0006f + 0.0010f * b);
        V3 corner[4];
        quad(direction(stars[i], amax), radius, half, corner);
        for (int k = 0; k < 4; k++)
            fprintf(f, " %.5f;%.5f;%.5f;%s\n", corner[k].x, corner[k].y, corner[k].z,
                    i + 1 == stars.size() && k == 3 ? ";" : ",");
    }
}

// Both windings, so the quads show whichever way the device culls.
static void write_faces(FILE *f, size_t count)
{
    // The last two triangles are the first two with their winding reversed.
    static const int tri[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    fprintf(f, " %zu;\n", count * 4);
    for (size_t i = 0; i < count; i++) {
        size_t b = i * 4;
        for (int t = 0; t < 4; t++)
            fprintf(f, " 3;%zu,%zu,%zu;%s\n", b + tri[t][0], b + tri[t][1], b + tri[t][2],
                    i + 1 == count && t == 3 ? ";" : ",");
    }
}

static void write_materials(FILE *f, const std::vector<Star> &stars)
{
    fprintf(f, " MeshMaterialList {\n  %d;\n  %zu;\n", BRIGHTNESS_LEVELS, stars.size() * 4);
    for (size_t i = 0; i < stars.size(); i++) {
        int level = level_of(brightness(stars[i].magnitude));
        // One material index per face, hence four for each star.
        for (int t = 0; t < 4; t++)
            fprintf(f, "  %d%s\n", level, i + 1 == stars.size() && t == 3 ? ";;" : ",");
    }
    // Written in level order, because the indices above refer to materials by position.
    for (int level = 0; level < BRIGHTNESS_LEVELS; level++) {
        float b = level_brightness(level);
        // In order: face colour with alpha, specular power, specular colour and emissive colour;
        // only the last is not black.
        fprintf(f,
                "  Material {\n   0.0;0.0;0.0;1.0;;\n   0.0;\n   0.0;0.0;0.0;;\n"
                "   %.3f;%.3f;%.3f;;\n  }\n",
                b, b, b);
    }
    fprintf(f, " }\n");
}

int star_backdrop_write(FILE *f, const std::vector<Star> &stars, float radius)
{
    float amax = 0.0f;
    for (const Star &s : stars)
        amax = std::max(amax, s.angle);
    fprintf(f, "xof 0303txt 0032\n\n// The star backdrop, made by make_assets.\n\n");
    fprintf(f, "Mesh stars {\n");
    write_vertices(f, stars, radius, amax);
    write_faces(f, stars.size());
    write_materials(f, stars);
    fprintf(f, "}\n");
    // The stream's error flag stays set once a write fails, so one check covers all the calls
    // above. Bytes still buffered can fail later, in the caller's fclose.
    return !ferror(f);
}
