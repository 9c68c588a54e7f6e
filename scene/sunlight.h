// Sunlight on the earth (setting view_sunlight): the light from the sun's real direction for the
// current UTC time, a dim ambient so that the night side is dark, and the night texture's city
// lights where the sun does not shine, through the soft fall-off of the lit colour at the
// terminator; then a floor of light that keeps the night side's land readable. With the
// setting 0 nothing changes: the scene's fixed light stays. Main thread.
#pragma once

#include "scene/render_device.h"

#include <cstdint>

struct PlanetRecord;

// The global ambient light of the sunlit earth.
inline constexpr uint32_t SUNLIGHT_AMBIENT = 0x00141414;
// The night side's floor: its land at about a quarter of the day texture's brightness.
inline constexpr uint32_t SUNLIGHT_FLOOR = 0x00404040;
// The floor fades out on the day side as the sun climbs, gone where it stands 30 degrees high
// (its sine 0.5, where the sunlit colour alone has passed the floor): the day side keeps
// its look, and the terminator runs from the day down to the floor without a dark band.
inline constexpr float SUNLIGHT_FLOOR_FADE = 0.5f;

// Seconds since 1970 (UTC) that the sun is placed for: PARVELA_SUN_TIME when it is set (the
// pictures that check the light), else the clock.
int64_t sunlight_time();
// The light's direction of travel in world space for the earth's rotation at that time.
Vec3 sunlight_direction(const Matrix &earth_rotation, int64_t unix_seconds);
// Before the earth's draw: when view_sunlight is set, the sun's light, the dim ambient and the
// night texture on stage 1; 1 when sunlight is on.
int sunlight_begin(RenderDevice *d, const PlanetRecord *earth, Texture *night);
// After it, when sunlight is on: the earth once more, added to its picture, with the day
// texture alone under the floor's ambient and the sun as a negative light.
void sunlight_floor(RenderDevice *d, const PlanetRecord *earth);
// Then: the scene's fixed light, ambient and stage 1 off again.
void sunlight_end(RenderDevice *d);
