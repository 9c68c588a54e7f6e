// The earth and the moon: tilted textured spheres, the earth spinning with clock time; the scene
// light; and the loader thread that decodes their images at start-up. Main thread only, except
// the loader's own decoding.
#pragma once

#include "scene/math3d.h"
#include "scene/render_device.h"
#include "scene/space.h"

#include <cstdint>

struct SceneObject;

struct PlanetVertex {
    Vec3 position;
    Vec3 normal; // equal to the position, so its length is the radius
    float u, v;
};

struct PlanetRecord {
    float radius;
    int32_t rotates;
    uint32_t stacks; // N latitude bands
    uint32_t slices; // M longitude steps per band
    float angle;     // spin, radians
    uint32_t vertex_count;
    Texture *texture;
    Texture *night_texture; // the earth's city lights under sunlight, or null
    VertexBuffer *vertex_buffer;
    Matrix rotation;
    PlanetVertex *vertices;
};

inline constexpr float EARTH_RADIUS = 1.0f;
// The anchor of everything drawn on the globe.
inline constexpr const char *EARTH_OBJECT_NAME = "earth";
inline constexpr float MOON_RADIUS = 0.24f;
inline constexpr uint32_t MOON_STACKS = 15;
inline constexpr uint32_t MOON_SLICES = 30;
inline constexpr float PLANET_SPIN_PER_MS = 0.00005f;
inline constexpr float PLANET_TILT = 0.3f;

// 2 * stacks * (slices + 1), the vertex count of a sphere (3660 for the default earth).
uint32_t sphere_vertex_count(uint32_t stacks, uint32_t slices);
// Writes the sphere's triangle strip, band after band from the north pole down.
void sphere_generate(float radius, uint32_t stacks, uint32_t slices, PlanetVertex *out);

// The millisecond clock the spin reads; tests install their own (null = the monotonic clock).
void planet_set_clock(uint32_t (*now_ms)(void));
// The spin and tilt of one update: the shared tick is refreshed on every call.
void planet_spin(PlanetRecord *p, int view_rotate);

// Starts the thread that decodes the earth and moon images of the working folder; 1, or 0
// when it cannot start.
int planet_loader_start(RenderDevice *d);
// 1 when the thread has ended (its images are uploaded here), 0 while it runs, -1 on failure.
int planet_loader_poll();

// Creates "earth" then "moon" with the decoded textures (none when missing); 1, or 0 when an
// object, its vertices or its vertex buffer cannot be made ("Couldn't init texture"), also for
// a sphere_polygon_rate of 0.
int planets_create(RenderDevice *d);
// The body's current orientation (identity for an object that is not a planet).
const Matrix &planet_rotation(const SceneObject *body);
// The radius below which the body's faceted sphere hides everything (its facets' nearest
// approach to the centre); 0 for an object that is not a planet.
float planet_inner_radius(const SceneObject *body);
// The world transform of an object that stands on a planet: the move to its position, then
// the planet's current rotation (the move alone for an object without an anchor).
Matrix planet_anchored_world(const SceneObject *o);
// Sets that transform on the device.
void planet_set_anchored_world(RenderDevice *d, const SceneObject *o);

// Light 0 of the scene: white directional light along (100, 10, -10), lighting on.
void scene_light_apply(RenderDevice *d);
