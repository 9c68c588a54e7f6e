// The camera's scene-level moves: the process camera, the earth's current rotation, the
// markers' selection highlight and the standard random generator meet here.
#include "scene/camera.h"
#include "scene/picking.h"

#include <cstdlib>

void camera_fly_to(float longitude, float latitude)
{
    camera_flight_start(camera_state(), longitude, latitude, earth_rotation());
    markers_clear_highlight();
}

void camera_view_flight_step()
{
    if (camera_flight_step(camera_state())) markers_clear_highlight();
}

// The standard generator, seeded once at start-up, so a run's glide differs from the last.
void camera_automove_step()
{
    camera_glide_step(camera_state(), std::rand);
}
