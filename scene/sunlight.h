// Sunlight on the earth (setting view_sunlight): the light from the sun's real direction for the
// current UTC time, a dim ambient so that the night side is dark, and the night texture's city
// lights where the sun does not shine, through the soft fall-off of the lit colour at the
// terminator. With the setting 0 nothing changes: the scene's fixed light stays. Main thread.
#pragma once

#include "scene/render_device.h"

#include <cstdint>

struct PlanetRecord;

// The global ambient light of the sunlit earth.
inline constexpr uint32_t SUNLIGHT_AMBIENT = 0x00141414;

// Seconds since 1970 (UTC) that the sun is placed for: PARVELA_SUN_TIME when it is set (the
// pictures that check the light), else the clock.
int64_t sunlight_time();
// The light's direction of travel in world space for the earth's rotation at that time.
Vec3 sunlight_direction(const Matrix &earth_rotation, int64_t unix_seconds);
// Before the earth's draw: when view_sunlight is set, the sun's light, the dim ambient and the
// night texture on stage 1; 1 when sunlight is on.
int sunlight_begin(RenderDevice *d, const PlanetRecord *earth, Texture *night);
// After it: the scene's fixed light, ambient and stage 1 off again.
void sunlight_end(RenderDevice *d);
