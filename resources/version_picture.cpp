#include "resources/version_picture.h"

#include <cmath>

namespace
{

// A cheap land pattern on the sphere: sums of waves in longitude and latitude.
bool is_land(float lon, float lat)
{
    float v = std::sin(lon * 3.0f) * std::cos(lat * 2.0f) +
              0.6f * std::sin(lon * 7.0f + lat * 5.0f) + 0.4f * std::cos(lat * 9.0f - lon * 2.0f);
    return v > 0.55f;
}

} // namespace

void version_picture_pixels(uint8_t *rgba, int size)
{
    const float light[3] = {-0.5f, 0.5f, 0.7071f};
    float radius = size * 0.42f, centre = size * 0.5f;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            uint8_t *px = rgba + 4 * (y * size + x);
            float nx = (x + 0.5f - centre) / radius, ny = (centre - y - 0.5f) / radius;
            float r2 = nx * nx + ny * ny;
            px[0] = px[1] = px[2] = px[3] = 0;
            if (r2 > 1.0f) continue;
            float nz = std::sqrt(1.0f - r2);
            float lit = nx * light[0] + ny * light[1] + nz * light[2];
            float shade = 0.25f + 0.75f * (lit > 0.0f ? lit : 0.0f);
            float lon = std::atan2(nx, nz) + 0.4f, lat = std::asin(ny);
            float base[3] = {0.10f, 0.25f, 0.75f};
            if (is_land(lon, lat)) base[0] = 0.15f, base[1] = 0.60f, base[2] = 0.20f;
            for (int i = 0; i < 3; i++)
                px[i] = static_cast<uint8_t>(255.0f * base[i] * shade);
            px[3] = 255;
        }
    }
    // A user standing on the globe: a thin bright line rising from a point near the centre.
    int foot_x = size * 9 / 16, foot_y = size * 7 / 16;
    for (int y = foot_y - size / 4; y <= foot_y; y++) {
        uint8_t *px = rgba + 4 * (y * size + foot_x);
        px[0] = 255, px[1] = 230, px[2] = 60, px[3] = 255;
    }
}
