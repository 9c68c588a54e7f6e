// The globe under the mouse: the coordinate picker "cn" of the configuration page and the
// marker selection of the send request. Main thread only.
#pragma once

#include "scene/math3d.h"

#include <cstdint>

struct SceneObject;

// Selection radius around the hit point, in unit-sphere distance.
inline constexpr float MARKER_SELECT_RADIUS = 0.26f;
inline constexpr const char *COORDINATE_PICKER_NAME = "cn";
inline constexpr const char *COORDINATE_PICKER_PROMPT = "Please click a coordinate where you are.";
// Beside the status line after a click that missed the earth, until the next click hits it or
// picking ends: the click was not lost, it fell beside the globe.
inline constexpr const char *COORDINATE_PICKER_MISSED =
    "the click missed the earth, click on the globe";

// The point of the earth's model space under the cursor (device projection and view, the
// earth's current rotation); 1, or 0 when the ray misses the globe or there is no earth.
int pick_globe(int cursor_x, int cursor_y, Vec3 *local);

// The rotation of "earth" (identity while there is none).
Matrix earth_rotation();

// Marker selection at a point of earth model space: clears every marker's highlight and
// highlights the nearest one within MARKER_SELECT_RADIUS (the older one on equal distances).
// Returns the winner or null.
SceneObject *marker_select_at(Vec3 local);
// The hover: the marker that a click at that point would pick (as marker_select_at chooses)
// is hovered and every other one is not; a null point (the cursor off the globe, or over the
// menus and dialogs) leaves none hovered. The selection's highlight stays as it is. Returns the
// hovered marker or null.
SceneObject *marker_hover_at(const Vec3 *local);
// One pass of the hover at the cursor.
void marker_hover_step();
// One pass of the send request's selection: nothing changes when the mouse is off the globe.
void marker_selection_step();
// The first user marker from the list head whose highlight is set, or null.
SceneObject *selected_marker();
// Clears the highlight of every user marker.
void markers_clear_highlight();

// The four numbers a coordinate fills on the configuration page.
struct GeoFields {
    int degrees, minutes, seconds;
    int32_t millionths; // value x 1 000 000 truncated
};
GeoFields geo_fields(float value);

// Called once when picking ends: picked 1 with the clicked coordinate (left click on the
// globe), or 0 (right click on the globe). The configuration page fills its fields when its
// sheet is open and clears its picking flag.
typedef void (*CoordinatePickedFn)(int picked, float longitude, float latitude);
void coordinate_picker_set_callback(CoordinatePickedFn fn);

// Starts picking: creates "cn" anchored to the earth with its line buffer; 1, or 0 when there
// is no earth or device, or the object or its buffer cannot be made (nothing is left running).
int coordinate_picker_create(uint8_t r, uint8_t g, uint8_t b);
// 1 while a picker object exists and is not marked for removal. The globe holds still then
// (the earth's spin and the camera's glide pause), so that the place clicked is the place meant.
int coordinate_picker_active();
// 1 when the picker's last click missed the globe (it keeps waiting); 0 once a click hits, or
// when no picker runs.
int coordinate_picker_missed();
// Ends a running picker without a pick and without its callback (the coordinate came from
// elsewhere, a city typed on the sheet); nothing when none runs.
void coordinate_picker_cancel();
