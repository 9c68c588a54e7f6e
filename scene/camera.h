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

// The process camera, handed to the device at every frame.
CameraState *camera_state();
const Matrix &camera_view_matrix();

// A zeroed state with the start pose (eye (0, 0, -4) looking at the origin).
void camera_init(CameraState *c);
// Start pose only; steps, counter and flight flag carry on.
void camera_reset(CameraState *c);
// Manual steering from held Z / X / A / S and the mouse motion of this pass.
void camera_control(CameraState *c, const InputState *in);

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
