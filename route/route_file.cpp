// Reading the route file into the RouterGraph and its CostTable.
#include "route/route_file.h"

#include "route/route_graph.h"

#include "base/debug_text.h"
#include "engine/include/qel.h"

#include <cstring>

namespace
{

constexpr double MILLIONTHS = 1000000.0;

// Field n of a comma-separated value; 0 when it is missing.
bool read_field(const char *value, int n, int32_t *out)
{
    return qel_get_int_field(value, ',', n, out) == 0;
}

int add_router(const char *value)
{
    int32_t id, longitude, latitude;
    if (!read_field(value, 0, &id) || !read_field(value, 1, &longitude) ||
        !read_field(value, 2, &latitude))
        return -1;
    if (!router_id_valid(id)) {
        // The CostTable has a row and a column only for ids 0 to 199.
        debug_text("router id %d out of range, line dropped.", id);
        return 0;
    }
    if (!route_graph_add_router(id, float(longitude / MILLIONTHS), float(latitude / MILLIONTHS)))
        debug_text("cannot add router.");
    return 0;
}

// Checks only that both ids are in range, not that such routers exist, so an rti line may come
// before the router lines it refers to. fill_costs later passes over links whose routers have no
// position.
int add_link(const char *value)
{
    int32_t first, second;
    if (!read_field(value, 0, &first) || !read_field(value, 1, &second)) return -1;
    if (!router_id_valid(first) || !router_id_valid(second)) {
        debug_text("rti %d,%d names a router id out of range, line dropped.", first, second);
        return 0;
    }
    RtiEntry *link = static_cast<RtiEntry *>(qel_alloc_array_object(rti_array()));
    if (!link) {
        debug_text("cannot add rti");
        return 0;
    }
    link->first = first;
    link->second = second;
    return 0;
}

// Keys other than these two are ignored and do not stop the reading.
int route_line(const char *, int, const char *key, const char *value)
{
    if (strcmp(key, "router") == 0) return add_router(value);
    if (strcmp(key, "rti") == 0) return add_link(value);
    return 0;
}

// Sets each link's cost to the planar distance between its routers, in degrees. Clearing first
// removes costs of an earlier load. If a pair is listed twice, the later entry visited simply
// overwrites the same cells.
void fill_costs()
{
    route_cost_clear();
    for (void *e = qel_array_first(rti_array()); e; e = qel_array_next(rti_array(), e)) {
        const RtiEntry *link = static_cast<const RtiEntry *>(e);
        float lon_a, lat_a, lon_b, lat_b;
        // A link naming a router that was never added keeps ROUTE_NO_LINK and cannot be used by a
        // search.
        if (!router_position(link->first, &lon_a, &lat_a) ||
            !router_position(link->second, &lon_b, &lat_b))
            continue;
        float cost = planar_distance(lon_a, lat_a, lon_b, lat_b);
        route_cost_set_link(link->first, link->second, cost);
        debug_text("COST from %d to %d = %f", link->first, link->second, cost);
    }
}

} // namespace

bool load_route_file(const char *path)
{
    if (!route_graph_create()) return false;
    // A missing file or a short line only ends the reading; what was read stays.
    qel_read_key_value_file(path, route_line);
    fill_costs();
    return true;
}
