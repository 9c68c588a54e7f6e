// Message flights: planning along the route, the per-frame step and the arrival.
#include "scene/message_flight.h"

#include "base/settings.h"
#include "route/route_graph.h"
#include "route/route_search.h"
#include "scene/geo.h"
#include "scene/horizon.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/spark.h"
#include "scene/user_point.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Moves a flight between two markers and reports its arrival. Creation copies what is needed from
// the markers, asks the route search for routers if the setting is on, and plans the first
// segment. From then on the draw callback drives the flight: each call takes one step, which moves
// along the segment, begins the next one or ends the flight. On arrival the record goes to the
// callback held here, shared by all flights, and the object is marked so that later draws do
// nothing.
FlightArrival g_arrival;

// Date-line rule, then progress 0 and one degree per step.
void segment_begin(MessageFlight *f)
{
    // Must come before the differences are taken, as it may change the stored longitudes, and the
    // step interpolates between those same values.
    dateline_adjust(&f->start_longitude, &f->end_longitude);
    float dlon = f->end_longitude - f->start_longitude;
    float dlat = f->end_latitude - f->start_latitude;
    float length = std::sqrt(dlon * dlon + dlat * dlat);
    f->progress = 0.0f;
    // Four degrees of longitude at one latitude give a speed of 0.25: four steps reach progress 1,
    // and the fifth passes it and ends the segment. A zero length would divide by zero, so it gets
    // the fixed speed instead.
    f->speed = length > 0.0f ? 1.0f / length : FLIGHT_INSTANT_SPEED;
}

void copy_text(char *out, const char *text)
{
    strncpy(out, text ? text : "", FLIGHT_TEXT_SIZE - 1);
    // strncpy writes no terminator when the text has 128 characters or more, so the last byte is
    // set here. Longer text is cut.
    out[FLIGHT_TEXT_SIZE - 1] = '\0';
}

void flight_on_draw(SceneObject *o)
{
    MessageFlight *f = static_cast<MessageFlight *>(o->data);
    // Marked at arrival: never step (or deliver) twice before the update pass frees it.
    if (o->remove_mark) return;
    float longitude, latitude;
    // Stepping comes before the device check, so a flight still advances and delivers its message
    // while there is nothing to draw with.
    FlightStep step = message_flight_step(f, &longitude, &latitude);
    if (step == FLIGHT_STEP_HOPPED) return;
    if (step == FLIGHT_STEP_ARRIVED) {
        message_flight_deliver(f);
        o->remove_mark = 1;
    }
    RenderDevice *d = render_device();
    if (!d || !f->vertex_buffer) return;
    planet_set_anchored_world(d, o);
    Vec3 point = geo_to_point(longitude, latitude, f->height);
    // Recorded even while trails are switched off, so turning them on shows the path already
    // flown.
    trail_push(&f->trail, point);
    Horizon horizon = horizon_of(o, vec3_length(point) + SPARK_REACH); // the trail's height too
    if (setting_number(Setting::view_trails) && f->trail_buffer)
        trail_draw(d, f->trail_buffer, &f->trail, f->r, f->g, f->b, &horizon);
    spark_draw(d, f->vertex_buffer, point, f->r, f->g, f->b, &horizon);
}

// Either buffer may be missing, since creation can fail after making just one of them.
void flight_on_free(SceneObject *o)
{
    MessageFlight *f = static_cast<MessageFlight *>(o->data);
    RenderDevice *d = render_device();
    if (f->vertex_buffer && d) d->vertex_buffer_release(d, f->vertex_buffer);
    if (f->trail_buffer && d) d->vertex_buffer_release(d, f->trail_buffer);
    f->vertex_buffer = nullptr;
    f->trail_buffer = nullptr;
}

} // namespace

void message_flight_plan(MessageFlight *f, const int32_t *route)
{
    memcpy(f->route, route, sizeof f->route);
    f->start_longitude = f->sender_longitude;
    f->start_latitude = f->sender_latitude;
    f->end_longitude = f->receiver_longitude;
    f->end_latitude = f->receiver_latitude;
    // The route is flown from its last index down to 0. For routers {7, 4} the index starts at 1:
    // sender to 4, then 4 to 7, then 7 to the receiver. A negative index leaves the receiver, set
    // above, as the end of the first segment.
    f->hop_index = route_last_index(f->route, FLIGHT_ROUTE_CAPACITY);
    if (f->hop_index >= 0)
        router_position(f->route[f->hop_index], &f->end_longitude, &f->end_latitude);
    segment_begin(f);
}

FlightStep message_flight_step(MessageFlight *f, float *longitude, float *latitude)
{
    f->progress += f->speed;
    *longitude = f->start_longitude + f->progress * (f->end_longitude - f->start_longitude);
    *latitude = f->start_latitude + f->progress * (f->end_latitude - f->start_latitude);
    // Exactly 1 still counts as moving, so the end point itself can be drawn.
    if (f->progress <= 1.0f) return FLIGHT_STEP_MOVED;
    // The value -1 stands for the leg to the receiver, so the flight is over at -2. Without a
    // route the index starts at -1 and the first finished segment is the arrival.
    f->hop_index -= 1;
    if (f->hop_index <= -2) return FLIGHT_STEP_ARRIVED;
    // A router without an object leaves the coordinate it should give as it was.
    if (f->hop_index >= 0) {
        router_position(f->route[f->hop_index + 1], &f->start_longitude, &f->start_latitude);
        router_position(f->route[f->hop_index], &f->end_longitude, &f->end_latitude);
    } else {
        // The last leg starts at route[0], the router nearest the receiver.
        router_position(f->route[0], &f->start_longitude, &f->start_latitude);
        f->end_longitude = f->receiver_longitude;
        f->end_latitude = f->receiver_latitude;
    }
    // Progress restarts at 0; whatever went beyond 1 is not carried into the new segment.
    segment_begin(f);
    return FLIGHT_STEP_HOPPED;
}

// Read at the moment of arrival, so a change also applies to flights already under way.
void message_flight_set_arrival(FlightArrival arrival)
{
    g_arrival = arrival;
}

void message_flight_deliver(const MessageFlight *f)
{
    if (f->carries_message && g_arrival) g_arrival(f);
}

int message_flight_create(SceneObject *sender, SceneObject *receiver, SceneObject *earth,
                          const char *text, int32_t carries_message, const char *nickname)
{
    const UserPoint *from = user_point_data(sender);
    const UserPoint *to = user_point_data(receiver);
    if (!from || !to) return 0;
    char name[SCENE_NAME_SIZE];
    snprintf(name, sizeof name, MESSAGE_FLIGHT_NAME_FORMAT, from->longitude, from->latitude,
             to->longitude, to->latitude);
    SceneObject *o = scene_object_create(0, sizeof(MessageFlight), name);
    if (!o) return 0;
    MessageFlight *f = static_cast<MessageFlight *>(o->data);
    // Zeroing makes both buffer pointers null, so flight_on_free can tell what was made.
    memset(f, 0, sizeof *f);
    f->sender_id = from->user_id;
    f->sender_longitude = from->longitude;
    f->sender_latitude = from->latitude;
    f->receiver_longitude = to->longitude;
    f->receiver_latitude = to->latitude;
    f->carries_message = carries_message;
    copy_text(f->text, text);
    copy_text(f->nickname, nickname);
    f->height = from->height;
    f->r = from->r;
    f->g = from->g;
    f->b = from->b;
    // Installed before the buffers are created, so that removal after a partial failure releases
    // the one that exists.
    o->on_draw = flight_on_draw;
    o->on_free = flight_on_free;
    o->anchor = earth;
    int32_t route[FLIGHT_ROUTE_CAPACITY];
    // Filled with -1 first, so that with the route search switched off the plan sees an empty
    // route.
    for (int i = 0; i < FLIGHT_ROUTE_CAPACITY; i++)
        route[i] = -1;
    if (setting_number(Setting::view_findroute) != 0) {
        float cost = 0.0f;
        find_route(f->sender_longitude, f->sender_latitude, f->receiver_longitude,
                   f->receiver_latitude, route, FLIGHT_ROUTE_CAPACITY, &cost);
    }
    message_flight_plan(f, route);
    trail_clear(&f->trail);
    RenderDevice *d = render_device();
    f->vertex_buffer = d ? d->vertex_buffer_create(d, VF_XYZ, FLIGHT_VERTICES) : nullptr;
    f->trail_buffer = d ? d->vertex_buffer_create(d, VF_XYZ, TRAIL_VERTICES) : nullptr;
    if (!f->vertex_buffer || !f->trail_buffer) {
        // The object is marked rather than freed here; its on_free callback does the clean-up.
        o->remove_mark = 1;
        return 0;
    }
    return 1;
}
