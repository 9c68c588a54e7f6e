// Scene building for the frame benchmark, through the same calls the program and the
// protocol handlers use.
#include "bench/frame/bench_scenes.h"

#include "route/route_graph.h"

#include "scene/geo.h"
#include "scene/message_flight.h"
#include "scene/planet.h"
#include "scene/scene_list.h"
#include "scene/space.h"
#include "scene/user_point.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr double PI = 3.14159265358979323846;
// The two limits give at most 60000 / 5 = 12000 sleeps. Only the sleeps are counted, so time spent
// inside the polls comes on top.
constexpr int LOADER_POLL_MS = 5;
constexpr int LOADER_LIMIT_MS = 60000;
// A line of more than 255 characters arrives from fgets in pieces. Each is stored as its own
// entry, and writing them back in order restores the line.
constexpr int ROUTE_LINE_SIZE = 256;

// Both ends can come up: rand() may return RAND_MAX itself, which gives exactly 1.
float random_unit()
{
    return static_cast<float>(rand()) / static_cast<float>(RAND_MAX);
}

// Uniform over the sphere's area, so the markers do not crowd at the poles.
void random_coordinate(float *longitude, float *latitude)
{
    *longitude = random_unit() * 360.0f - 180.0f;
    *latitude = static_cast<float>(std::asin(2.0 * random_unit() - 1.0) * 180.0 / PI);
}

struct RoutePlace {
    float longitude, latitude;
};

struct RouteLines {
    std::vector<std::string> lines;
    std::map<int, RoutePlace> routers;
    std::set<std::pair<int, int>> links;
};

// A link has no direction here: 7,3 and 3,7 both become {3, 7}, so the set holds such a pair once.
std::pair<int, int> link_key(int a, int b)
{
    return {std::min(a, b), std::max(a, b)};
}

// The shipped file's lines as they are, and which routers and links it already has.
void read_base_route(const char *base_path, RouteLines *out)
{
    // A null or unopenable base path leaves out empty, and the route file is then generated from
    // nothing.
    FILE *f = base_path ? fopen(base_path, "r") : nullptr;
    if (!f) return;
    char line[ROUTE_LINE_SIZE];
    while (fgets(line, sizeof line, f)) {
        out->lines.push_back(line);
        int a = 0, b = 0;
        long lon = 0, lat = 0;
        // Coordinates are whole millionths of a degree: 13400000 reads as 13.4. A later line for
        // the same id replaces the earlier place.
        if (sscanf(line, "router=%d,%ld,%ld", &a, &lon, &lat) == 3)
            out->routers[a] = {float(lon) / 1e6f, float(lat) / 1e6f};
        if (sscanf(line, "rti=%d,%d", &a, &b) == 2) out->links.insert(link_key(a, b));
    }
    fclose(f);
}

void add_routers(RouteLines *r, FILE *out)
{
    // Ids already taken are skipped: with 0 and 2 in the base file the new ones are 1, 3, 4 and so
    // on. Base routers count towards the limit whatever their id.
    for (int id = 0; id < ROUTER_MAX && int(r->routers.size()) < ROUTER_MAX; id++) {
        if (r->routers.count(id)) continue;
        RoutePlace p;
        random_coordinate(&p.longitude, &p.latitude);
        fprintf(out, "router=%d,%ld,%ld\n", id, lround(p.longitude * 1e6),
                lround(p.latitude * 1e6));
        r->routers[id] = p;
    }
}

// The other routers of one, nearest first (the planar distance of the route costs).
std::vector<int> nearest_first(const RouteLines &r, int id)
{
    // Throws when id is not in the map; add_links passes only ids taken from it.
    const RoutePlace &from = r.routers.at(id);
    std::vector<std::pair<float, int>> by_distance;
    for (const auto &[other, p] : r.routers)
        if (other != id)
            by_distance.push_back(
                {planar_distance(from.longitude, from.latitude, p.longitude, p.latitude), other});
    // Pairs compare by distance first and then by id, so of two equally distant routers the lower
    // id comes first.
    std::sort(by_distance.begin(), by_distance.end());
    std::vector<int> ids;
    for (const auto &d : by_distance)
        ids.push_back(d.second);
    return ids;
}

// Links as a network grows them: a random router to the nearest of its neighbours it is not
// linked with yet, until the link array is full.
void add_links(RouteLines *r, FILE *out)
{
    // Also keeps the modulo by ids.size() below from dividing by zero.
    if (r->routers.size() < 2) return;
    std::vector<int> ids;
    std::map<int, std::vector<int>> neighbours;
    for (const auto &[id, p] : r->routers) {
        ids.push_back(id);
        neighbours[id] = nearest_first(*r, id);
    }
    // Each unordered pair once: 4 routers give 4 * 3 / 2 = 6. Without this bound the loop would
    // spin for ever once every pair is linked and RTI_MAX is still not reached.
    size_t possible = ids.size() * (ids.size() - 1) / 2;
    while (int(r->links.size()) < RTI_MAX && r->links.size() < possible) {
        int a = ids[size_t(rand()) % ids.size()];
        // At most one link per draw. A router already linked with all the others adds nothing, and
        // the outer loop draws again.
        for (int b : neighbours[a]) {
            if (r->links.count(link_key(a, b))) continue;
            fprintf(out, "rti=%d,%d\n", a, b);
            r->links.insert(link_key(a, b));
            break;
        }
    }
}

} // namespace

int bench_planets_create(RenderDevice *d)
{
    if (!planet_loader_start(d)) {
        fprintf(stderr, "bench_frame: the texture loader does not start\n");
        return 0;
    }
    int state = 0;
    // State 0 means still loading, 1 done, and anything else failed. Polling comes before the
    // sleep, so a finished loader costs no wait; running out of time leaves 0, which is reported
    // as a failure below.
    for (int waited = 0; (state = planet_loader_poll()) == 0 && waited < LOADER_LIMIT_MS;
         waited += LOADER_POLL_MS)
        usleep(LOADER_POLL_MS * 1000);
    if (state != 1) {
        fprintf(stderr, "bench_frame: the texture loader failed\n");
        return 0;
    }
    if (!planets_create(d) || !space_create()) {
        fprintf(stderr, "bench_frame: earth, moon or space cannot be made\n");
        return 0;
    }
    return 1;
}

int bench_markers_add(int count, uint32_t first_id, SceneObject *earth)
{
    int made = 0;
    for (int i = 0; i < count; i++) {
        float longitude, latitude;
        random_coordinate(&longitude, &latitude);
        char nickname[USER_NICKNAME_SIZE];
        // The name carries i, not the id: with first_id 1000 the first marker is still "user0".
        snprintf(nickname, sizeof nickname, "user%d", i);
        // C++ leaves the order of the three rand() calls open, so the same seed may give other
        // colours with another compiler.
        made += user_point_create(first_id + uint32_t(i), nickname, longitude, latitude,
                                  GEO_MARKER_HEIGHT, earth, uint8_t(rand()), uint8_t(rand()),
                                  uint8_t(rand()));
    }
    return made;
}

void bench_markers_remove()
{
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    scene_update_all();
}

int bench_route_file_write(const char *path, const char *base_path, BenchRouteCounts *counts)
{
    RouteLines r;
    // The base is read and closed before path is opened, because "w" empties the file at once;
    // both paths may therefore name the same file.
    read_base_route(base_path, &r);
    counts->base_routers = int(r.routers.size());
    counts->base_links = int(r.links.size());
    FILE *out = fopen(path, "w");
    if (!out) return 0;
    for (const std::string &line : r.lines)
        fputs(line.c_str(), out);
    // Without this, a base file lacking a final newline would have the comment below glued to its
    // last line.
    if (!r.lines.empty() && r.lines.back().back() != '\n') fputc('\n', out);
    fputs("# Generated routers and links (frame benchmark)\n", out);
    add_routers(&r, out);
    add_links(&r, out);
    counts->routers = int(r.routers.size());
    counts->links = int(r.links.size());
    // Closing flushes what is still buffered, so a failure of that last write also gives 0, though
    // the counts are already filled in.
    return fclose(out) == 0;
}

int bench_flight_count()
{
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (!o->remove_mark && strncmp(o->name, "msg_", 4) == 0) n++;
    return n;
}

int bench_flights_top_up(int wanted, uint32_t first_id, int markers, SceneObject *earth)
{
    // Two distinct ends need two markers, and rand() % 0 is undefined.
    if (markers < 2) return 0;
    int started = 0;
    // n counts attempts, not successes, so failing creations cannot keep the loop going: with 7 in
    // the air and 10 wanted it tries three times.
    for (int n = bench_flight_count(); n < wanted; n++) {
        uint32_t a = first_id + uint32_t(rand() % markers),
                 b = first_id + uint32_t(rand() % markers);
        // Moves b on to the next marker, wrapping at the end: with first_id 100 and 5 markers, 104
        // becomes 100 + (4 + 1) % 5 = 100.
        if (a == b) b = first_id + (b - first_id + 1) % uint32_t(markers);
        started +=
            message_flight_create(user_point_find(a), user_point_find(b), earth, "", 0, "bench");
    }
    return started;
}
