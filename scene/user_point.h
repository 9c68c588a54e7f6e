// The UserPoint record: the data block of a user marker "upoint_%u" (group 0, anchored to the
// earth). Main thread only.
#pragma once

#include "math3d.h"

#include <cstdint>

struct VertexBuffer;

inline constexpr int USER_NICKNAME_SIZE = 33; // 32 bytes and the terminator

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
