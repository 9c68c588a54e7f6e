// Nearest router and the quadratic Dijkstra over the 200 x 200 CostTable. No allocation: the
// search works in fixed tables of 200 entries on the stack.
#include "route/route_search.h"

#include "route/route_graph.h"

#include "base/debug_text.h"
#include "engine/include/qel.h"

// Turns two coordinates into a chain of router ids. find_route snaps each coordinate to a router,
// and find_route_between searches outward from the start, then walks the predecessors back from
// the end, which is why paths come out end first. Unused entries hold -1, and route_last_index
// relies on that to find the start. Failure shows only as a path without ids, with the cost left
// untouched.
static constexpr float NEAREST_START_DISTANCE = 1e16f;

int32_t nearest_router(float longitude, float latitude)
{
    int index = router_array();
    if (index < 0) return -1;
    float best = NEAREST_START_DISTANCE;
    int32_t answer = -1;
    for (void *e = qel_array_first(index); e; e = qel_array_next(index, e)) {
        const RouterEntry *router = static_cast<const RouterEntry *>(e);
        float distance = planar_distance(longitude, latitude, router->longitude, router->latitude);
        // On a tie the first router met stays, so the array's walk order decides between equals.
        if (distance < best) {
            best = distance;
            answer = router->id;
        }
    }
    return answer;
}

static void path_clear(int32_t *path, int capacity)
{
    for (int i = 0; i < capacity; i++)
        path[i] = -1;
}

// Dijkstra with a linear scan for the next id: at most 200 selections of 200 candidates. Equal
// distances keep the earlier predecessor and take the lower id next (strict comparisons).
static void dijkstra(int32_t start, float *dist, int32_t *prev)
{
    const float(*cost)[ROUTER_MAX] = route_cost_table();
    bool visited[ROUTER_MAX];
    for (int n = 0; n < ROUTER_MAX; n++) {
        dist[n] = ROUTE_NO_LINK;
        prev[n] = -1;
        visited[n] = false;
    }
    dist[start] = 0.0f;
    int32_t current = start;
    for (;;) {
        visited[current] = true;
        float best = ROUTE_NO_LINK;
        int32_t next = -1;
        // One pass both relaxes the links out of current and picks the nearest unvisited id. With
        // links 0-1 of 2, 1-2 of 3 and 0-2 of 10, dist[2] starts at 10 and drops to 5 through 1,
        // giving the path 2, 1, 0.
        for (int n = 0; n < ROUTER_MAX; n++) {
            if (visited[n]) continue;
            float link = cost[current][n];
            if (link < ROUTE_NO_LINK && dist[current] + link < dist[n]) {
                dist[n] = dist[current] + link;
                prev[n] = current;
            }
            if (dist[n] < best) {
                best = dist[n];
                next = n;
            }
        }
        // Nothing unvisited is reachable any more; next is still -1 here and must not become an
        // index.
        if (!(best < ROUTE_NO_LINK)) return;
        current = next;
    }
}

void find_route_between(int32_t start, int32_t end, int32_t *path, int capacity, float *cost)
{
    if (capacity <= 0) return;
    path_clear(path, capacity);
    if (!router_id_valid(start) || !router_id_valid(end)) return;
    if (start == end) {
        path[0] = start;
        *cost = 0.0f;
        return;
    }
    float dist[ROUTER_MAX];
    int32_t prev[ROUTER_MAX];
    dijkstra(start, dist, prev);
    if (!(dist[end] < ROUTE_NO_LINK)) {
        // No chain of links joins them; the caller flies straight instead.
        debug_text("no route from %d to %d", start, end);
        return;
    }
    int count = 0;
    for (int32_t n = end; n != -1 && count < capacity; n = (n == start) ? -1 : prev[n])
        path[count++] = n;
    // A full buffer stops the walk early: four routers with a capacity of 3 never reach start, and
    // the partial path is wiped.
    if (path[count - 1] != start) {
        debug_text("route from %d to %d longer than %d", start, end, capacity);
        path_clear(path, capacity);
        return;
    }
    *cost = dist[end];
}

void find_route(float from_longitude, float from_latitude, float to_longitude, float to_latitude,
                int32_t *path, int capacity, float *cost)
{
    int32_t start = nearest_router(from_longitude, from_latitude);
    int32_t end = nearest_router(to_longitude, to_latitude);
    if (start < 0 || end < 0) {
        path_clear(path, capacity);
        return;
    }
    find_route_between(start, end, path, capacity, cost);
}

int route_last_index(const int32_t *path, int capacity)
{
    int last = -1;
    for (int i = 0; i < capacity && path[i] != -1; i++)
        last = i;
    return last;
}
