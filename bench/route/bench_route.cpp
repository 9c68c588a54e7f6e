// find_route on a full RouterGraph (200 routers, 1000 links), beside a binary-heap Dijkstra
// over the same CostTable measured in the same run. Prints calls per second and the ratio.
#include "route/route_file.h"
#include "route/route_graph.h"
#include "route/route_search.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// 200 routers on a 20 x 10 grid over the globe; each linked to its east neighbour (wrapping
// at the date line), its north neighbour and three more pseudo-random ones: 1000 links.
std::string full_graph()
{
    std::string text;
    for (int id = 0; id < ROUTER_MAX; id++) {
        int column = id % 20, row = id / 20;
        // Columns 0 to 19 give -171000000 to 171000000 and rows 0 to 9 give -72000000 to 72000000,
        // so id 25 (column 5, row 1) lies at -81000000, -56000000.
        long lon = -171000000L + column * 18000000L, lat = -72000000L + row * 16000000L;
        text += "router=" + std::to_string(id) + "," + std::to_string(lon) + "," +
                std::to_string(lat) + "\n";
    }
    // The fixed seed makes rand() repeat its sequence, so runs with the same C library time the
    // same graph.
    srand(1);
    for (int id = 0; id < ROUTER_MAX; id++) {
        int column = id % 20, row = id / 20;
        int east = row * 20 + (column + 1) % 20;
        // Both directions wrap: id 39 (row 1, column 19) gets 20 as its east neighbour, and id 195
        // (row 9, column 15) gets 15 as its north one.
        int north = ((row + 1) % 10) * 20 + column;
        text += "rti=" + std::to_string(id) + "," + std::to_string(east) + "\n";
        text += "rti=" + std::to_string(id) + "," + std::to_string(north) + "\n";
        // Nothing keeps a random target from being the router itself or one already linked. The
        // 1000 counts the lines written, five for each router, not distinct pairs.
        for (int k = 0; k < 3; k++)
            text += "rti=" + std::to_string(id) + "," + std::to_string(rand() % ROUTER_MAX) + "\n";
    }
    return text;
}

// The baseline: Dijkstra with a binary heap over adjacency lists taken from the CostTable.
struct HeapGraph {
    std::vector<std::vector<std::pair<int, float>>> edges;
};

// Reads the table as it stands at the call, so the route file must be loaded first. Each entry
// below ROUTE_NO_LINK becomes one directed edge of (neighbour, cost).
HeapGraph heap_graph()
{
    HeapGraph g;
    g.edges.resize(ROUTER_MAX);
    const float(*cost)[ROUTER_MAX] = route_cost_table();
    for (int a = 0; a < ROUTER_MAX; a++)
        for (int b = 0; b < ROUTER_MAX; b++)
            if (cost[a][b] < ROUTE_NO_LINK) g.edges[a].push_back({b, cost[a][b]});
    return g;
}

// Fills path from end back to start and pads the rest with -1. An end that can't be reached gives
// ROUTE_NO_LINK as the result and a path that holds end alone.
float heap_route(const HeapGraph &g, int start, int end, int32_t *path, int capacity)
{
    float dist[ROUTER_MAX];
    int prev[ROUTER_MAX];
    for (int n = 0; n < ROUTER_MAX; n++) {
        dist[n] = ROUTE_NO_LINK;
        prev[n] = -1;
    }
    using Item = std::pair<float, int>;
    // std::greater turns the queue into a min-heap. Pairs compare by distance first, which is why
    // the distance is the first member of Item.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[start] = 0;
    open.push({0.0f, start});
    while (!open.empty()) {
        auto [d, n] = open.top();
        open.pop();
        // The queue can't lower an entry in place, so a router is pushed again whenever its
        // distance drops. If one was pushed at 7 and later at 5, the 5 is popped first and the 7
        // is skipped here as outdated.
        if (d > dist[n]) continue;
        for (auto [m, c] : g.edges[n]) {
            // The strict comparison keeps a route of equal cost from being pushed again, so links
            // of cost 0 can't make the loop run forever.
            if (d + c < dist[m]) {
                dist[m] = d + c;
                prev[m] = n;
                open.push({dist[m], m});
            }
        }
    }
    int count = 0;
    // The walk stops at start, whose prev stays -1. If capacity runs out first, the routers
    // nearest to start are the ones left out.
    for (int n = end; n != -1 && count < capacity; n = prev[n])
        path[count++] = n;
    for (int i = count; i < capacity; i++)
        path[i] = -1;
    return dist[end];
}

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    int calls = 20000;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help")) {
            printf("usage: %s [--calls N]\n"
                   "Times find_route on a 200-router, 1000-link graph against a binary-heap\n"
                   "Dijkstra of the same graph, and prints both rates and their ratio.\n",
                   argv[0]);
            return 0;
        }
        if (!strcmp(argv[i], "--calls") && i + 1 < argc) calls = atoi(argv[++i]);
    }
    // atoi gives 0 for text that isn't a number. At least one call is needed, since the count
    // sizes the vectors below and is divided by the measured times.
    if (calls <= 0) calls = 1;

    TempFolder folder("bench-route");
    if (folder.path().empty()) return 1;
    std::string file = folder.file("route.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_route_file opens it.
    std::ofstream(file) << full_graph();
    RenderDevice *device = render_device_create_null(640, 480);
    scene_object_create(0, 0, "earth");
    bool loaded = load_route_file(file.c_str());
    if (!loaded) {
        fprintf(stderr, "bench_route: the route graph could not be made\n");
        return 1;
    }

    // The pairs are drawn before the clock starts, so rand() isn't timed and both searches answer
    // the same questions.
    std::vector<std::pair<int, int>> pairs(calls);
    srand(2);
    for (auto &p : pairs)
        p = {rand() % ROUTER_MAX, rand() % ROUTER_MAX};
    int32_t path[ROUTE_PATH_CAPACITY];
    double check = 0;

    Clock::time_point t0 = Clock::now();
    for (auto [a, b] : pairs) {
        float cost = 0;
        find_route_between(a, b, path, ROUTE_PATH_CAPACITY, &cost);
        check += cost;
    }
    double quadratic = seconds_since(t0);

    // The adjacency lists are built outside both timed stretches, so the heap search isn't charged
    // for the conversion.
    HeapGraph g = heap_graph();
    double heap_check = 0;
    t0 = Clock::now();
    for (auto [a, b] : pairs)
        heap_check += heap_route(g, a, b, path, ROUTE_PATH_CAPACITY);
    double heap = seconds_since(t0);

    // The whole call as a flight makes it, with the two nearest-router scans, between
    // coordinates spread over the globe.
    std::vector<float> places(4 * size_t(calls));
    // Each call uses four floats, two coordinate pairs. The first of a pair runs from -180 to 179,
    // the second from -80 to 79.
    for (size_t i = 0; i < places.size(); i += 2) {
        places[i] = float(rand() % 360 - 180);
        places[i + 1] = float(rand() % 160 - 80);
    }
    t0 = Clock::now();
    for (size_t i = 0; i < places.size(); i += 4) {
        float cost = 0;
        find_route(places[i], places[i + 1], places[i + 2], places[i + 3], path,
                   ROUTE_PATH_CAPACITY, &cost);
    }
    double full = seconds_since(t0);

    printf("graph: %d routers, %d links\n", ROUTER_MAX, RTI_MAX);
    printf("find_route_between (quadratic Dijkstra): %10.0f calls/s\n", calls / quadratic);
    printf("find_route (with nearest_router x 2):    %10.0f calls/s\n", calls / full);
    printf("baseline binary-heap Dijkstra:           %10.0f calls/s\n", calls / heap);
    // A ratio of times, not of rates: 2 s against 1 s prints 2.00, so a value above 1 means the
    // heap search was faster.
    printf("ratio quadratic / heap time:             %10.2f\n", quadratic / heap);
    // The sums are compared with a tolerance of one part in a thousand, because the two searches
    // may add the same float costs in a different order. A "NO" is only printed; the exit status
    // stays 0.
    printf("path costs agree: %s (%.3f vs %.3f)\n",
           std::fabs(check - heap_check) < 1e-3 * std::fabs(heap_check) ? "yes" : "NO", check,
           heap_check);
    scene_free_all();
    route_graph_release();
    render_device_release(device);
    return 0;
}
