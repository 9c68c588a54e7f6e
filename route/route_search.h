// Shortest router paths over the CostTable: the router nearest to a coordinate and the
// quadratic Dijkstra search that message flights follow. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int ROUTE_PATH_CAPACITY = 200;

// The router nearest to (longitude, latitude) by planar distance, the latest line of the file
// on equal distances; -1 when there are no routers.
int32_t nearest_router(float longitude, float latitude);

// The path between the routers nearest to the two coordinates, from the end router back to
// the start router, then -1 entries up to capacity; *cost = the sum of its link costs. No
// routers, or an end the links cannot reach: every entry -1 and *cost unchanged. A path longer
// than capacity is not cut either: it comes back empty. Costs 200 x 200 table reads.
void find_route(float from_longitude, float from_latitude, float to_longitude, float to_latitude,
                int32_t *path, int capacity, float *cost);
// The same between two router ids (both must be valid ids).
void find_route_between(int32_t start, int32_t end, int32_t *path, int capacity, float *cost);

// Index of the last id before the first -1 (the start router), -1 for an empty path.
int route_last_index(const int32_t *path, int capacity);
