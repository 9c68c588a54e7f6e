// The RouterGraph: the routers and links of the route file in the element arrays "router_a" and
// "rti_a", and the CostTable of link costs between router ids. Main thread only.
#pragma once

#include <cstdint>

// Routers the graph holds; also the side of the CostTable, so router ids lie in 0 to 199.
inline constexpr int ROUTER_MAX = 200;
inline constexpr int RTI_MAX = 1000;
// The cost of a pair without a link (bit pattern 0x7E967699).
inline constexpr float ROUTE_NO_LINK = 1e38f;
inline constexpr const char *ROUTER_ARRAY_NAME = "router_a";
inline constexpr const char *RTI_ARRAY_NAME = "rti_a";

struct RouterEntry {
    int32_t id;
    float longitude, latitude; // degrees
};

struct RtiEntry {
    int32_t first, second; // router ids; the link runs both ways
};

// The element array indexes, or -1 while no route file has been loaded.
int router_array();
int rti_array();

// Creates both arrays (ending any from an earlier load); 1, or 0 when either cannot be made
// (then neither exists).
int route_graph_create();
// Ends both arrays and empties the CostTable.
void route_graph_release();

// 1 for an id the CostTable can index.
int router_id_valid(int32_t id);

// A new router in "router_a" (the id must be valid); null when the array is full or no graph
// exists. When the file names an id twice, the first router keeps the id's coordinate.
RouterEntry *route_graph_add_router(int32_t id, float longitude, float latitude);
// The router of that id, or null.
const RouterEntry *router_find(int32_t id);
// Its coordinate; 1, or 0 (nothing written) when the graph holds no router of that id.
int router_position(int32_t id, float *longitude, float *latitude);

// Every pair back to ROUTE_NO_LINK.
void route_cost_clear();
// The cost of the link from one id to another; ROUTE_NO_LINK for no link or an invalid id.
float route_cost(int32_t from, int32_t to);
// Stores the cost both ways; ids outside the table are ignored.
void route_cost_set_link(int32_t a, int32_t b, float cost);
// The table itself, rows = from (the search reads it directly).
const float (*route_cost_table())[ROUTER_MAX];

// A pair of longitudes across the +-180 meridian the short way: p > 90 and q < -90 takes
// q + 360; else p < -90 and q > 90 takes p + 360 (strict comparisons).
void dateline_adjust(float *p, float *q);
// sqrt(dlat^2 + dlon^2) in degrees after the dateline adjustment of (lon_a, lon_b).
float planar_distance(float lon_a, float lat_a, float lon_b, float lat_b);
