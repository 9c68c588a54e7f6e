// The RouterGraph's arrays and the CostTable, and the planar distance both are measured with.
#include "route/route_graph.h"

#include "engine/include/qel.h"

#include <cmath>

// Keeps the loaded graph in process-wide statics: two array handles, an index of routers by id,
// and a symmetric cost matrix. A load calls route_graph_create first, then adds routers, and
// writes link costs last, because a cost needs both ends' coordinates. The index points into the
// router array's elements, so it is emptied whenever that array ends. Searches read the matrix
// through route_cost_table and measure with the same planar_distance that the link costs come
// from.
static int g_router_array = -1;
static int g_rti_array = -1;
static float g_cost[ROUTER_MAX][ROUTER_MAX];
static bool g_cost_ready;
// The first router of each id, so that a flight's hop finds its coordinate without a walk.
static const RouterEntry *g_router_by_id[ROUTER_MAX];

int router_array()
{
    return g_router_array;
}

int rti_array()
{
    return g_rti_array;
}

void route_graph_release()
{
    if (g_rti_array >= 0) qel_end_array(g_rti_array);
    if (g_router_array >= 0) qel_end_array(g_router_array);
    g_rti_array = -1;
    g_router_array = -1;
    for (const RouterEntry *&r : g_router_by_id)
        r = nullptr;
    route_cost_clear();
}

int route_graph_create()
{
    route_graph_release();
    int routers = qel_init_array(sizeof(RouterEntry), ROUTER_MAX, ROUTER_ARRAY_NAME);
    if (routers < 0) return 0;
    int links = qel_init_array(sizeof(RtiEntry), RTI_MAX, RTI_ARRAY_NAME);
    if (links < 0) {
        qel_end_array(routers);
        return 0;
    }
    // The handles are published only once both arrays exist, so a failure above leaves them at the
    // -1 set by the release.
    g_router_array = routers;
    g_rti_array = links;
    return 1;
}

int router_id_valid(int32_t id)
{
    return id >= 0 && id < ROUTER_MAX;
}

RouterEntry *route_graph_add_router(int32_t id, float longitude, float latitude)
{
    if (g_router_array < 0 || !router_id_valid(id)) return nullptr;
    RouterEntry *router = static_cast<RouterEntry *>(qel_alloc_array_object(g_router_array));
    if (!router) return nullptr;
    router->id = id;
    router->longitude = longitude;
    router->latitude = latitude;
    // A repeated id still takes up an array element, so a walk over the array meets both entries
    // while a lookup by id gives the first.
    if (!g_router_by_id[id]) g_router_by_id[id] = router;
    return router;
}

const RouterEntry *router_find(int32_t id)
{
    return router_id_valid(id) ? g_router_by_id[id] : nullptr;
}

int router_position(int32_t id, float *longitude, float *latitude)
{
    const RouterEntry *r = router_find(id);
    if (!r) return 0;
    *longitude = r->longitude;
    *latitude = r->latitude;
    return 1;
}

void route_cost_clear()
{
    for (int from = 0; from < ROUTER_MAX; from++)
        for (int to = 0; to < ROUTER_MAX; to++)
            g_cost[from][to] = ROUTE_NO_LINK;
    g_cost_ready = true;
}

const float (*route_cost_table())[ROUTER_MAX]
{
    // Before the first load the static table is all zeros, which would read as free links.
    if (!g_cost_ready) route_cost_clear();
    return g_cost;
}

float route_cost(int32_t from, int32_t to)
{
    if (!router_id_valid(from) || !router_id_valid(to)) return ROUTE_NO_LINK;
    return route_cost_table()[from][to];
}

void route_cost_set_link(int32_t a, int32_t b, float cost)
{
    if (!router_id_valid(a) || !router_id_valid(b)) return;
    // The clear has to come before the store; a later first clear would wipe the link.
    if (!g_cost_ready) route_cost_clear();
    g_cost[a][b] = cost;
    g_cost[b][a] = cost;
}

void dateline_adjust(float *p, float *q)
{
    // For 170 and -170 the second becomes 190, so the two lie 20 degrees apart instead of 340.
    if (*p > 90.0f && *q < -90.0f) {
        *q += 360.0f;
    } else if (*p < -90.0f && *q > 90.0f) {
        *p += 360.0f;
    }
}

float planar_distance(float lon_a, float lat_a, float lon_b, float lat_b)
{
    // The longitudes are by-value copies, so the shift stays inside this function.
    dateline_adjust(&lon_a, &lon_b);
    float dlon = lon_b - lon_a;
    float dlat = lat_b - lat_a;
    return std::sqrt(dlat * dlat + dlon * dlon);
}
