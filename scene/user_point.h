// User markers: the UserPoint record of "upoint_%u" (group 0, anchored to the earth), a line in
// the user's colour from the earth's centre out past his coordinate. Only the part above the
// solid earth can be seen, so only that part is drawn unless the earth is a wireframe; a
// highlighted marker stands out, taller and wider. Main thread only.
#pragma once

#include "scene/math3d.h"

#include <cstdint>

struct SceneObject;
struct VertexBuffer;

inline constexpr int USER_NICKNAME_SIZE = 33; // 32 bytes and the terminator
inline constexpr const char *USER_POINT_NAME_FORMAT = "upoint_%u";

struct UserPoint {
    uint32_t user_id;
    float longitude, latitude; // degrees
    float height;              // for geo_to_point; markers use 500 (radius 1.14)
    int32_t highlighted;       // 1 = selected; blinks while a send request or view flight runs
    int32_t blink;
    int32_t hovered; // 1 = under the cursor: the one a click would pick (never blinks)
    uint8_t r, g, b;
    Vec3 direction; // unit direction of the coordinate, for the marker selection
    // Above a solid planet: the radius its facets hide (0 = no planet, drawn from the centre)
    // and the radii of the tip and the highlighted tip, for the horizon test.
    float inner_radius, tip_radius, tall_radius;
    VertexBuffer *vertex_buffer; // USER_POINT_VERTICES positions, filled once (user_point.cpp)
    char nickname[USER_NICKNAME_SIZE];
};

inline constexpr int USER_POINT_VERTICES = 8;
// A highlighted or hovered marker: twice the height above the surface, three pixels wide.
inline constexpr float USER_POINT_HIGHLIGHT_SCALE = 2.0f;
inline constexpr uint32_t USER_POINT_HIGHLIGHT_WIDTH = 3;

// Creates "upoint_%u" with its line buffer; 1, or 0 when the object or the buffer
// cannot be made (a made object is then marked for removal). The nickname is cut to 32 bytes.
int user_point_create(uint32_t user_id, const char *nickname, float longitude, float latitude,
                      float height, SceneObject *earth, uint8_t r, uint8_t g, uint8_t b);
// Frees "upoint_%u" (nothing when there is none).
void user_point_remove(uint32_t user_id);
// The marker object of that user, or null.
SceneObject *user_point_find(uint32_t user_id);
// The UserPoint of a marker object, or null for any other object.
UserPoint *user_point_data(SceneObject *object);
