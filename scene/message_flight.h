// Message flights: a burst of sparks in the sender's colour that flies from the sender's marker
// to the receiver's, hopping along the routers of the route search when view_findroute is on,
// with a fading trail behind it while view_trails is on.
// One step per drawn frame; on arrival a flight that carries a message for this user hands it
// to the arrival callback. Main thread only.
#pragma once

#include "scene/flight_trail.h"

#include <cstdint>

struct SceneObject;
struct VertexBuffer;

inline constexpr int FLIGHT_ROUTE_CAPACITY = 200;
inline constexpr int FLIGHT_TEXT_SIZE = 129; // 128 characters and the terminator
inline constexpr int FLIGHT_VERTICES = 32;   // 16 used by the sparks
inline constexpr const char *MESSAGE_FLIGHT_NAME_FORMAT = "msg_%f_%f_%f_%f";
// The speed of a segment of length 0: it is finished at its first step.
inline constexpr float FLIGHT_INSTANT_SPEED = 2.0f;

struct MessageFlight {
    uint32_t sender_id;
    float sender_longitude, sender_latitude; // where the flight began
    float start_longitude, start_latitude;   // the current segment
    float receiver_longitude, receiver_latitude;
    float end_longitude, end_latitude;
    float progress; // 0 at the segment start, above 1 when the segment is done
    float speed;    // 1 / segment length: one degree of the longitude/latitude plane per step
    float height;
    uint8_t r, g, b;
    VertexBuffer *vertex_buffer;
    VertexBuffer *trail_buffer; // TRAIL_VERTICES positions
    FlightTrail trail;
    int32_t carries_message;              // 1 = a message for this user, delivered on arrival
    int32_t route[FLIGHT_ROUTE_CAPACITY]; // router ids, destination end first, -1 after
    int32_t hop_index; // route index of the current segment's end router; -1 = to the receiver
    char text[FLIGHT_TEXT_SIZE];
    char nickname[FLIGHT_TEXT_SIZE];
};

// Creates "msg_%f_%f_%f_%f" between two user markers; 1, or 0 when either is not a marker or
// the object or its vertex buffer cannot be made (a made object is then marked for removal).
// The flight keeps copies of everything it needs, so the markers may go at any time.
int message_flight_create(SceneObject *sender, SceneObject *receiver, SceneObject *earth,
                          const char *text, int32_t carries_message, const char *nickname);

enum FlightStep {
    FLIGHT_STEP_MOVED,   // drawn at the new coordinate
    FLIGHT_STEP_HOPPED,  // a new segment begins; nothing drawn this frame
    FLIGHT_STEP_ARRIVED, // the receiver is reached; drawn one last time
};

// The first segment: to the router nearest the sender when route is not empty, else straight
// to the receiver. route holds FLIGHT_ROUTE_CAPACITY entries (all -1 for no route).
void message_flight_plan(MessageFlight *f, const int32_t *route);
// One frame's move; *longitude and *latitude get the coordinate to draw at.
FlightStep message_flight_step(MessageFlight *f, float *longitude, float *latitude);

// What a flight that carries a message does on arrival: the client's delivery, installed once
// at start-up. It gets the flight's record (its copies of the sender, the text and the
// nickname) and may create and mark scene objects, but not free any. Null: the flight just
// ends. A notice flight never calls it.
typedef void (*FlightArrival)(const MessageFlight *f);
void message_flight_set_arrival(FlightArrival arrival);
// The arrival: the callback for a flight that carries a message, nothing for a notice flight.
void message_flight_deliver(const MessageFlight *f);
