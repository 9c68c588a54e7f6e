// Fuzzes the route file reader with arbitrary file contents, then searches the graph it made:
// every router and link must be one the CostTable can index, the table must stay symmetric,
// and a path found must be a chain of links from the start to the end whose cost is the
// shortest one (checked against a plain Bellman-Ford in double precision); an end that the
// links reach must be found.
#include "engine/include/qel.h"
#include "fuzz/fuzz_checks.h"
#include "route/route_file.h"
#include "route/route_graph.h"
#include "route/route_search.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string path;

void set_up()
{
    qel_settings.log_level = -1;
    check(qel_initialize() == 0);
    char name[] = "/tmp/parvela-fuzz-route-XXXXXX";
    int fd = mkstemp(name);
    check(fd >= 0);
    close(fd);
    path = name;
    atexit([] { unlink(path.c_str()); });
}

std::vector<int32_t> router_ids()
{
    std::vector<int32_t> ids;
    for (void *e = qel_array_first(router_array()); e; e = qel_array_next(router_array(), e)) {
        const RouterEntry *r = static_cast<const RouterEntry *>(e);
        check(router_id_valid(r->id) == 1);
        check(router_find(r->id) != nullptr);
        ids.push_back(r->id);
    }
    return ids;
}

void check_cost_table()
{
    const float(*cost)[ROUTER_MAX] = route_cost_table();
    for (int a = 0; a < ROUTER_MAX; a++)
        for (int b = 0; b < ROUTER_MAX; b++) {
            float c = cost[a][b];
            check(c == cost[b][a]);
            check(c == ROUTE_NO_LINK || (std::isfinite(c) && c >= 0.0f));
        }
}

// The shortest distances from start over the CostTable's links.
std::vector<double> reference_distances(int32_t start)
{
    const float(*cost)[ROUTER_MAX] = route_cost_table();
    std::vector<double> dist(ROUTER_MAX, INFINITY);
    dist[start] = 0.0;
    for (int round = 0; round < ROUTER_MAX; round++) {
        bool changed = false;
        for (int a = 0; a < ROUTER_MAX; a++) {
            if (std::isinf(dist[a])) continue;
            for (int b = 0; b < ROUTER_MAX; b++)
                if (cost[a][b] < ROUTE_NO_LINK && dist[a] + cost[a][b] < dist[b]) {
                    dist[b] = dist[a] + cost[a][b];
                    changed = true;
                }
        }
        if (!changed) break;
    }
    return dist;
}

void check_search(int32_t start, int32_t end)
{
    int32_t found[ROUTE_PATH_CAPACITY];
    float cost = -1.0f;
    find_route_between(start, end, found, ROUTE_PATH_CAPACITY, &cost);
    int last = route_last_index(found, ROUTE_PATH_CAPACITY);
    for (int i = last + 1; i < ROUTE_PATH_CAPACITY; i++)
        check(found[i] == -1);
    double best = reference_distances(start)[end];
    if (last < 0) {
        check(std::isinf(best)); // an end the links reach is found
        check(cost == -1.0f);
        return;
    }
    check(found[0] == end && found[last] == start);
    const float(*table)[ROUTER_MAX] = route_cost_table();
    double sum = 0.0;
    for (int i = 0; i < last; i++) {
        check(router_id_valid(found[i]) == 1 && router_id_valid(found[i + 1]) == 1);
        float link = table[found[i + 1]][found[i]];
        check(link < ROUTE_NO_LINK);
        sum += link;
    }
    double slack = 1e-3 + 1e-4 * best;
    check(std::fabs(sum - cost) <= slack && std::fabs(best - cost) <= slack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    write_input(path, data, size);
    check(load_route_file(path.c_str()));
    std::vector<int32_t> ids = router_ids();
    check_cost_table();
    if (!ids.empty()) {
        check_search(ids.front(), ids.back());
        check_search(ids.back(), ids.front());
        check(nearest_router(0.0f, 0.0f) >= 0);
    } else {
        check(nearest_router(0.0f, 0.0f) == -1);
    }
    route_graph_release();
    return 0;
}
