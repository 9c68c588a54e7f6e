// The benchmark's scenes: the planets and the backdrop as the program makes them, user
// markers at random places, a route file filled up to the router and link arrays, and message
// flights kept in the air. Main thread only; everything uses the process's rand().
#pragma once

#include <cstdint>

struct RenderDevice;
struct SceneObject;

// What the generated route file holds.
struct BenchRouteCounts {
    int base_routers, base_links; // taken over from the shipped route file
    int routers, links;           // in the whole generated file
};

// Runs the texture loader to its end, then creates earth, moon and space as the Initialise
// phase does; 1, or 0 (reason on stderr).
int bench_planets_create(RenderDevice *d);
// count markers "upoint_<first_id + i>" at random coordinates in random colours, anchored to
// earth (null: not turning); the number made.
int bench_markers_add(int count, uint32_t first_id, SceneObject *earth);
// Removes every marker (the logout's group mark and an update pass).
void bench_markers_remove();
// Writes to path every line of base_path (when it exists), then new routers on the free ids
// until all router slots are used, then links from random routers to their nearest unlinked
// neighbours until all link slots are used; 1, or 0 when path cannot be written.
int bench_route_file_write(const char *path, const char *base_path, BenchRouteCounts *counts);
// Flights in the air, not counting those marked at arrival.
int bench_flight_count();
// Starts notice flights between random distinct markers of ids first_id to
// first_id + markers - 1 until wanted are in the air; the number started.
int bench_flights_top_up(int wanted, uint32_t first_id, int markers, SceneObject *earth);
