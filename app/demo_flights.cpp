#include "app/demo_flights.h"

#include "base/debug_text.h"

#include "scene/geo.h"
#include "scene/message_flight.h"
#include "scene/planet.h"
#include "scene/scene_list.h"
#include "scene/user_point.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Ids far above anything a server hands out, so they never meet a real user.
constexpr uint32_t DEMO_FIRST = 0xFFFFFF01u, DEMO_SECOND = 0xFFFFFF02u;
// A new flight every two seconds at 30 passes a second, each way in turn; a flight between the
// two takes longer, so there is always one in the air.
constexpr int DEMO_FLIGHT_PASSES = 60;
constexpr const char *DEMO_OBJECT_NAME = "demo_flights";

struct DemoFlights {
    int passes;
    int flights;
};

void demo_on_update(SceneObject *o)
{
    DemoFlights *demo = static_cast<DemoFlights *>(o->data);
    if (demo->passes++ % DEMO_FLIGHT_PASSES != 0) return;
    SceneObject *first = user_point_find(DEMO_FIRST), *second = user_point_find(DEMO_SECOND);
    // A logout takes the markers away; the demo ends with them.
    if (!first || !second) {
        o->remove_mark = 1;
        return;
    }
    int outward = demo->flights++ % 2 == 0;
    message_flight_create(outward ? first : second, outward ? second : first, o->anchor, "", 0,
                          "demo");
}

// PARVELA_DEMO_COLOUR="r,g,b" gives both demo users that colour (the pictures that check it).
void demo_colours(uint8_t first[3], uint8_t second[3])
{
    const char *c = getenv("PARVELA_DEMO_COLOUR");
    int r, g, b;
    if (!c || sscanf(c, "%d,%d,%d", &r, &g, &b) != 3) return;
    first[0] = second[0] = uint8_t(r);
    first[1] = second[1] = uint8_t(g);
    first[2] = second[2] = uint8_t(b);
}

} // namespace

void demo_flights_start()
{
    const char *on = getenv("PARVELA_DEMO_FLIGHTS");
    if (!on || strcmp(on, "1") != 0) return;
    SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME);
    if (!earth) return;
    uint8_t first[3] = {0, 200, 255}, second[3] = {255, 220, 0};
    demo_colours(first, second);
    // London and Cape Town: both in sight from the start camera, with routers between them.
    if (!user_point_create(DEMO_FIRST, "london", -0.1276f, 51.5072f, GEO_MARKER_HEIGHT, earth,
                           first[0], first[1], first[2]) ||
        !user_point_create(DEMO_SECOND, "capetown", 18.4241f, -33.9249f, GEO_MARKER_HEIGHT, earth,
                           second[0], second[1], second[2]))
        return;
    SceneObject *o = scene_object_create(0, sizeof(DemoFlights), DEMO_OBJECT_NAME);
    if (!o) return;
    DemoFlights *demo = static_cast<DemoFlights *>(o->data);
    demo->passes = 0;
    demo->flights = 0;
    o->anchor = earth;
    o->on_update = demo_on_update;
    debug_text("demo flights: london and capetown");
}
