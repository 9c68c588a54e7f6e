// User markers: the UserPoint record of "upoint_%u" (group 0, anchored to the earth), a line in
// the user's colour from the earth's centre out past his coordinate. Main thread only.
#pragma once

#include "math3d.h"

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
    uint8_t r, g, b;
    Vec3 direction; // unit direction of the coordinate, for the marker selection
    VertexBuffer *vertex_buffer;
    char nickname[USER_NICKNAME_SIZE];
};

// Creates "upoint_%u" with its two-position line buffer; 1, or 0 when the object or the buffer
// cannot be made (a made object is then marked for removal). The nickname is cut to 32 bytes.
int user_point_create(uint32_t user_id, const char *nickname, float longitude, float latitude,
                      float height, SceneObject *earth, uint8_t r, uint8_t g, uint8_t b);
// Frees "upoint_%u" (nothing when there is none).
void user_point_remove(uint32_t user_id);
// The marker object of that user, or null.
SceneObject *user_point_find(uint32_t user_id);
// The UserPoint of a marker object, or null for any other object.
UserPoint *user_point_data(SceneObject *object);
