// The router and route link scene objects: a small star of lines above each router, a line
// of 20 segments for each link, both turning with the earth. Main thread only.
#pragma once

#include "route/route_graph.h"
#include "scene/math3d.h"

#include <cstdint>

struct SceneObject;
struct VertexBuffer;

inline constexpr int ROUTER_RING_POINTS = 12;
inline constexpr int ROUTE_LINK_SEGMENTS = 20;
inline constexpr float ROUTER_HEIGHT = 500.0f;
inline constexpr float ROUTER_RING_HEIGHT = 300.0f;
inline constexpr float ROUTER_RING_RADIUS = 0.3f; // degrees
inline constexpr const char *ROUTER_NAME_FORMAT = "router_%d";
inline constexpr const char *ROUTE_LINK_NAME_FORMAT = "rti_%d_%d";

struct RouterObject {
    int32_t id;
    float longitude, latitude; // degrees
    float height;
    uint8_t r, g, b;
    Vec3 ring[ROUTER_RING_POINTS];
    VertexBuffer *vertex_buffer; // 24 positions: 12 lines from the centre to the ring
    Vec3 centre;                 // the star's middle, above the router
    float reach;                 // the furthest of its points from the earth's centre
};

struct RouteLinkObject {
    SceneObject *first, *second; // the router objects when the link was made
    VertexBuffer *vertex_buffer; // 40 positions
    Vec3 starts[ROUTE_LINK_SEGMENTS];
    Vec3 ends[ROUTE_LINK_SEGMENTS];
    float reach; // the furthest of its points from the earth's centre
};

// Both draw only what may show: a star behind the earth's horizon not at all, a link only its
// runs of segments with an end above it.
// "router_%d" anchored to the earth; null when the object cannot be made. A missing vertex
// buffer marks the object for removal.
SceneObject *router_object_create(const RouterEntry *router, SceneObject *earth);
// "rti_%d_%d": without callbacks ("Bad routing info!!") when either router object is missing.
SceneObject *route_link_object_create(const RtiEntry *link, SceneObject *earth);

// One object for every router of the RouterGraph, then one for every link, all anchored to
// the earth.
void route_objects_create(SceneObject *earth);

// The router object of that id, or null.
SceneObject *router_object_find(int32_t id);
