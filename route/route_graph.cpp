// The RouterGraph's arrays and the CostTable, and the planar distance both are measured with.
#include "route_graph.h"

#include "qel.h"

#include <cmath>

static int g_router_array = -1;
static int g_rti_array = -1;
// Kept symmetric, because route_cost_set_link is the only writer of link costs and stores both
// directions.
static float g_cost[ROUTER_MAX][ROUTER_MAX];
// False until the first route_cost_clear; the table's zeros must not be read as costs before then.
static bool g_cost_ready;

int router_array()
{
    return g_router_array;
}

int rti_array()
{
    return g_rti_array;
}

// Can be called repeatedly: once the indexes are -1, only the cost table is reset again.
void route_graph_release()
{
    if (g_rti_array >= 0) qel_end_array(g_rti_array);
    if (g_router_array >= 0) qel_end_array(g_router_array);
    g_rti_array = -1;
    g_router_array = -1;
    route_cost_clear();
}

int route_graph_create()
{
    // The old arrays go first, so a failed load leaves no graph rather than the previous one.
    route_graph_release();
    int routers = qel_init_array(sizeof(RouterEntry), ROUTER_MAX, ROUTER_ARRAY_NAME);
    if (routers < 0) return 0;
    int links = qel_init_array(sizeof(RtiEntry), RTI_MAX, RTI_ARRAY_NAME);
    if (links < 0) {
        qel_end_array(routers);
        return 0;
    }
    // The indexes are published only once both arrays exist, so a failure above leaves both at -1.
    g_router_array = routers;
    g_rti_array = links;
    return 1;
}

int router_id_valid(int32_t id)
{
    return id >= 0 && id < ROUTER_MAX;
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
    // Clearing must come before the store; a later first clear would wipe the new cost.
    if (!g_cost_ready) route_cost_clear();
    g_cost[a][b] = cost;
    g_cost[b][a] = cost;
}

// At most one value changes, and it may then exceed 180: 170 and -170 become 170 and 190.
void dateline_adjust(float *p, float *q)
{
    if (*p > 90.0f && *q < -90.0f) {
        *q += 360.0f;
    } else if (*p < -90.0f && *q > 90.0f) {
        *p += 360.0f;
    }
}

// Longitude is not scaled by latitude, so a degree counts the same everywhere. From (179, 0) to
// (-179, 0), the second longitude becomes 181 and the distance is 2, not 358. The arguments are
// copies, so the caller's values stay unadjusted.
float planar_distance(float lon_a, float lat_a, float lon_b, float lat_b)
{
    dateline_adjust(&lon_a, &lon_b);
    float dlon = lon_b - lon_a;
    float dlat = lat_b - lat_a;
    return std::sqrt(dlat * dlat + dlon * dlon);
}
