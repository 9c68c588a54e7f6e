// The look-at camera: manual steering, four stored views, the automatic glide and the view
// flight. Every move is a function of (CameraState, input); main thread only.
#pragma once

#include "scene/input.h"
#include "scene/math3d.h"

inline constexpr int CAMERA_VIEW_SLOTS = 4;

struct StoredView {
    int32_t valid;
    Vec3 eye, target, up;
};

struct CameraState {
    Vec3 eye, target;
    Matrix view;  // columns: right R, up U, forward F
    int32_t step; // shared by the glide and the view flight
    Vec3 glide_eye_step, glide_target_step;
    Vec3 flight_eye_step, flight_target_step;
    int32_t view_flight; // 1 while a view flight runs
    StoredView views[CAMERA_VIEW_SLOTS];
};

// The picture a cursor points into: the device's projection and the drawing size in pixels.
struct CameraLens {
    Matrix projection;
    int32_t width, height;
};

// The wheel keeps the eye this far from the globe's centre (radius 1): above the surface by
// ten times the near plane of the projection at the least, and within half its far plane, so
// the whole globe always lies in the depth range.
inline constexpr float CAMERA_ZOOM_NEAREST = 1.05f;
inline constexpr float CAMERA_ZOOM_FARTHEST = 50.0f;
// One wheel notch nearer leaves this share of the way to the point under the cursor.
inline constexpr float CAMERA_ZOOM_STEP = 0.85f;

// The process camera, handed to the device at every frame.
CameraState *camera_state();
const Matrix &camera_view_matrix();

// A zeroed state with the start pose (eye (0, 0, -4) looking at the origin).
void camera_init(CameraState *c);
// Start pose only; steps, counter and flight flag carry on.
void camera_reset(CameraState *c);
// Manual steering from held Z / X / A / S and the mouse motion of this pass.
void camera_control(CameraState *c, const InputState *in);

// The world point of the globe under the cursor (x, y) with the camera's view; 0 when the ray
// misses it.
int camera_globe_hit(const CameraState *c, const CameraLens *lens, float x, float y, Vec3 *world);
// The hand on the globe: turns eye, target and up about the globe's centre so that the world
// point (on the globe) lies under the cursor. Off the globe the cursor holds on to its rim (the
// point where its ray passes nearest). Returns 1 when the camera turned.
int camera_drag_to(CameraState *c, const CameraLens *lens, Vec3 world_point, float x, float y);
// The wheel: notches > 0 nearer, < 0 farther. Eye and target move together along the
// cursor's ray, so the point under the cursor stays there, to CAMERA_ZOOM_STEP^notches of the
// way to it (to the globe's surface when the ray misses it); the eye stops at
// CAMERA_ZOOM_NEAREST and CAMERA_ZOOM_FARTHEST from the centre. Returns 1 when it moved.
int camera_zoom_at(CameraState *c, const CameraLens *lens, int notches, float x, float y);

void camera_store_view(CameraState *c, int slot);
// An invalid slot leaves the camera as it is.
void camera_restore_view(CameraState *c, int slot);
void camera_clear_views(CameraState *c);

// Automatic view movement: one step per pass; new goals come from rand_fn (like rand()).
void camera_glide_step(CameraState *c, int (*rand_fn)(void));

// Start a view flight that brings (longitude, latitude) in front of the camera; the earth's
// rotation turns the coordinate into world space.
void camera_flight_start(CameraState *c, float longitude, float latitude,
                         const Matrix &earth_rotation);
// One view-flight step; returns 1 in the pass the flight ends (flag cleared, glide re-aimed).
int camera_flight_step(CameraState *c);

// Scene-level operations on the process camera (view_flight.cpp): they also read the earth's
// rotation and clear the selection highlight of every user marker.
void camera_fly_to(float longitude, float latitude);
void camera_view_flight_step();
void camera_automove_step();
// The hand and the wheel on the process camera (camera_hand.cpp): a left drag that began on
// the globe keeps the earth's point it grabbed under the cursor (also while the earth turns),
// the wheel zooms at the cursor. Reads the device's projection and the earth's rotation.
void camera_hand_step(const InputState *in);
