// Frame benchmark: milliseconds per drawn frame through the GL device and draw_frame at
// 640 x 480, for 1000 plain line objects (the markers, alone), the program's default scene
// and the loaded scene (1000 markers, a full router network, 100 flights in the air) built
// up in steps, with the ratio loaded / default; as the reference of the loaded scene's line
// volume, the same lines drawn in one call per kind of object; and the large world: 10,000
// markers, then with the shipped router network and 100 flights with their trails, with
// their ratios to the default scene, the floor of the markers (the lines one of their frames
// drew, drawn again in one call: the renderer's cost of those lines alone; then the same lines
// drawn by us on the CPU into one picture laid over the frame: what bypassing the renderer's
// line setup would cost), and our own CPU time per frame (the frame's time outside the device
// calls that reach the GL driver: mesh and triangle draws, end of scene, present;
// the GL device's sort of a long line batch by screen tile, about 0.12 ms for the 9,000 lines
// of the large loaded world, runs in the end of scene and so counts as the driver's here).
// Run it under Xvfb with Mesa's software renderer: bench/frame/run.sh.
#include "bench/frame/bench_batch.h"
#include "bench/frame/bench_cpu_lines.h"
#include "bench/frame/bench_scenes.h"
#include "bench/frame/bench_window.h"

#include "route/route_file.h"
#include "route/route_graph.h"
#include "scene/router_object.h"

#include "base/settings.h"
#include "client/people_list.h"
#include "client/people_window.h"
#include "client/people_window_ui.h"

#include "scene/device_states.h"
#include "scene/frame.h"
#include "scene/mesh_library.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"
#include "scene/text_overlay.h"
#include "scene/vertex_memory.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int DRAWING_WIDTH = 640;
constexpr int DRAWING_HEIGHT = 480;
constexpr int MARKERS = 1000;
constexpr int LARGE_MARKERS = 10000;
constexpr int FLIGHTS = 100;
constexpr uint32_t FIRST_USER_ID = 1;
constexpr unsigned RANDOM_SEED = 20240601;
constexpr double LOADED_GOAL = 2.0;
constexpr double OWN_CPU_GOAL_MS = 1.0;
// The sun stands where it stood at this instant (12:00 UTC on 21 March 2026, over longitude
// 0) in every run: with the clock's own time the terminator moved between two runs and so did
// the pictures to compare, and the share of the night side in the timed frames.
constexpr const char *SUN_TIME = "1774094400";

struct Options {
    std::string share = ".";
    int frames = 300;
    int warmup = 30;
    std::string only;  // one scene by name; empty = all
    std::string shots; // a folder for each scene's last drawing; empty = none
};

struct SceneResult {
    double median, p90; // ms per frame
    int objects, draws;
    double own_median; // ms per frame outside the device calls that reach GL
    double worst;      // the slowest timed frame, ms
};

// Per pass outside the timed drawing: what keeps the scene as it should be.
struct PassWork {
    SceneObject *earth;
    int flights;  // kept in the air (0 = none)
    int users;    // for the status line
    int markers;  // ids of the flights' ends: FIRST_USER_ID .. + markers - 1
    void (*ui)(); // the UI windows of the pass, timed with the frame (null = none)
};

double now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The earth's spin reads this clock, which moves by one frame of the running program (30 a
// second) per pass: every run and build draws the same pictures, whatever its frame time.
constexpr uint32_t PASS_MS = 33;
uint32_t pass_clock_ms;

uint32_t pass_clock()
{
    return pass_clock_ms;
}

int draws_in_frame;
double gl_ms_in_frame; // inside the device calls that reach the GL driver
void (*device_draw_primitive)(RenderDevice *, PrimitiveType, VertexBuffer *, uint32_t, uint32_t);
void (*device_draw_subset)(RenderDevice *, Mesh *, uint32_t);
void (*device_end_scene)(RenderDevice *);
int (*device_present)(RenderDevice *);
std::string shot_pending; // where the next present saves the drawing first; empty = nowhere

// Where the line lists of a frame are copied while it is set (bare positions only, taken as
// the earth's: the large world draws no other lines), for the floor of their cost; null =
// nowhere.
std::vector<Vec3> *recorded_lines;

void record_lines(const VertexBuffer *vb, uint32_t start_vertex, uint32_t count)
{
    if (vb->format != VF_XYZ || uint64_t(start_vertex) + 2 * count > vb->vertex_count) return;
    const Vec3 *p = static_cast<const Vec3 *>(vb->memory) + start_vertex;
    recorded_lines->insert(recorded_lines->end(), p, p + 2 * count);
}

// Line lists count as our own work (the device may only gather them); every other draw as GL.
void counting_draw_primitive(RenderDevice *d, PrimitiveType type, VertexBuffer *vb, uint32_t start,
                             uint32_t count)
{
    draws_in_frame++;
    if (recorded_lines && type == PT_LINELIST) record_lines(vb, start, count);
    double t0 = type == PT_LINELIST ? 0.0 : now_ms();
    device_draw_primitive(d, type, vb, start, count);
    if (type != PT_LINELIST) gl_ms_in_frame += now_ms() - t0;
}

void counting_draw_subset(RenderDevice *d, Mesh *m, uint32_t subset)
{
    draws_in_frame++;
    double t0 = now_ms();
    device_draw_subset(d, m, subset);
    gl_ms_in_frame += now_ms() - t0;
}

void timed_end_scene(RenderDevice *d)
{
    double t0 = now_ms();
    device_end_scene(d);
    gl_ms_in_frame += now_ms() - t0;
}

// The drawing is read before the UI layer, whose status line shows the last frame's time: the
// same scene gives the same picture in every run and build.
int timed_present(RenderDevice *d)
{
    if (!shot_pending.empty()) {
        if (!bench_window_save_drawing(shot_pending.c_str()))
            fprintf(stderr, "bench_frame: %s cannot be written\n", shot_pending.c_str());
        shot_pending.clear();
    }
    double t0 = now_ms();
    int ok = device_present(d);
    gl_ms_in_frame += now_ms() - t0;
    return ok;
}

// Counts the device's draw calls per frame and times the calls that reach GL, without
// changing what they do.
void count_draws(RenderDevice *d)
{
    device_draw_primitive = d->draw_primitive;
    device_draw_subset = d->mesh_draw_subset;
    device_end_scene = d->end_scene;
    device_present = d->present;
    d->draw_primitive = counting_draw_primitive;
    d->mesh_draw_subset = counting_draw_subset;
    d->end_scene = timed_end_scene;
    d->present = timed_present;
}

int object_count()
{
    int n = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        n++;
    return n;
}

// The two status lines the running program queues in every pass (view_verbose is on by
// default).
void queue_status_lines(double last_draw_ms, int users)
{
    char line[64];
    text_overlay_add("status: not connect", 0, 10, 0, 0xFFFFFF00u);
    snprintf(line, sizeof line, "%3d fps %4u pt %4u dt %d user", 30, 0u, unsigned(last_draw_ms),
             users);
    text_overlay_add(line, 0, 30, 0, 0xFFFFFFFFu);
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty()) return 0.0;
    size_t i = size_t(p * double(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<size_t>(i, 1)) - 1];
}

double median(const std::vector<double> &sorted)
{
    size_t n = sorted.size();
    if (n == 0) return 0.0;
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

// The main loop's pass, with only the drawing timed: clear the texts, pump and begin the UI
// frame, the status lines, the update pass, then draw_frame (whose present renders the UI,
// swaps and waits for GL to finish).
SceneResult measure(RenderDevice *d, const Options &o, const PassWork &work, const char *key)
{
    std::vector<double> ms, own;
    ms.reserve(size_t(o.frames));
    own.reserve(size_t(o.frames));
    double last = 0.0;
    int draws = 0;
    int markers = work.markers ? work.markers : MARKERS;
    for (int i = 0; i < o.warmup + o.frames; i++) {
        pass_clock_ms += PASS_MS;
        text_overlay_clear();
        bench_window_begin_pass();
        queue_status_lines(last, work.users);
        scene_update_all();
        if (work.flights) bench_flights_top_up(work.flights, FIRST_USER_ID, markers, work.earth);
        draws_in_frame = 0;
        gl_ms_in_frame = 0.0;
        if (!o.shots.empty() && i == o.warmup + o.frames - 1)
            shot_pending = o.shots + "/" + key + ".ppm";
        double t0 = now_ms();
        if (work.ui) work.ui();
        draw_frame(d);
        last = now_ms() - t0;
        draws = draws_in_frame;
        if (i >= o.warmup) {
            ms.push_back(last);
            own.push_back(last - gl_ms_in_frame);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(own.begin(), own.end());
    SceneResult r = {median(ms), percentile(ms, 0.9), object_count(), draws, median(own), 0.0};
    r.worst = ms.empty() ? 0.0 : ms.back();
    return r;
}

bool wanted(const Options &o, const char *key)
{
    return o.only.empty() || o.only == key;
}

void print_row(const char *label, const SceneResult &r)
{
    printf("%-52s %7d %6d %9.2f %8.2f %8.3f\n", label, r.objects, r.draws, r.median, r.p90,
           r.own_median);
    fflush(stdout);
}

struct Figures {
    SceneResult defaults, loaded, large_markers, large_loaded, floor, floor_cpu, people_closed,
        people_open;
    int have_default, have_loaded, have_large_markers, have_large_loaded, have_floor,
        have_floor_cpu;
    int floor_lines;
};

// Scene 3 first, before the planets exist: the markers are the program's plain line objects
// (one line list of one line per object, drawn by its on_draw), here with nothing else.
void run_lines(RenderDevice *d, const Options &o)
{
    if (!wanted(o, "lines")) return;
    int made = bench_markers_add(MARKERS, FIRST_USER_ID, nullptr);
    char label[96];
    snprintf(label, sizeof label, "lines: %d line objects = markers, no planets", made);
    print_row(label, measure(d, o, {nullptr, 0, made, 0, nullptr}, "lines"));
    bench_markers_remove();
}

// The router network: the shipped file filled up to the array limits, in a folder of its own.
bool load_full_route(const Options &o)
{
    TempFolder folder("bench-frame");
    if (folder.path().empty()) return perror("bench_frame: mkdtemp"), false;
    std::string path = folder.file(ROUTE_FILE_NAME);
    std::string base = o.share + "/" + ROUTE_FILE_NAME;
    BenchRouteCounts c = {};
    bool ok =
        bench_route_file_write(path.c_str(), base.c_str(), &c) && load_route_file(path.c_str());
    if (SceneObject *earth = scene_object_find("earth"); ok && earth) route_objects_create(earth);
    printf("route file: %d routers and %d links of %s, filled up to %d routers and %d links\n",
           c.base_routers, c.base_links, base.c_str(), c.routers, c.links);
    if (!ok) fprintf(stderr, "bench_frame: the generated route file cannot be loaded\n");
    return ok;
}

// The loaded scene's line volume with one draw per kind of line object instead of one per
// object: how much of the loaded scene's cost is the number of draws.
void run_batched(RenderDevice *d, const Options &o, SceneObject *earth, int users)
{
    BenchBatchCounts c;
    if (!bench_batch_begin(d, &c)) {
        fprintf(stderr, "bench_frame: the batched reference cannot be made\n");
        return;
    }
    print_row("reference: loaded, lines batched by kind",
              measure(d, o, {earth, FLIGHTS, users, 0, nullptr}, "batched"));
    printf("batched: %d markers, %d routers, %d links as %d lines in 3 draws (one material "
           "per kind)\n",
           c.markers, c.routers, c.links, c.lines);
    bench_batch_end();
}

// Every router and link object goes, and the graph with them.
void remove_route_objects()
{
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (strncmp(o->name, "router_", 7) == 0 || strncmp(o->name, "rti_", 4) == 0)
            o->remove_mark = 1;
    scene_update_all();
    route_graph_release();
}

// The floor of the large world's markers: the lines one of its frames drew, drawn again in one
// call in place of the markers, so that nothing but the renderer's work for those lines is
// left beside the default scene.
void run_floor(RenderDevice *d, const Options &o, SceneObject *earth, int users, Figures *f)
{
    std::vector<Vec3> lines;
    recorded_lines = &lines;
    draw_frame(d);
    recorded_lines = nullptr;
    f->floor_lines = int(lines.size() / 2);
    if (!bench_batch_begin_lines(d, lines.data(), f->floor_lines)) {
        fprintf(stderr, "bench_frame: the floor's lines cannot be drawn\n");
        return;
    }
    f->floor = measure(d, o, {earth, 0, users, 0, nullptr}, "floor");
    f->have_floor = 1;
    char label[96];
    snprintf(label, sizeof label, "floor: default + their %d drawn lines in one draw",
             f->floor_lines);
    print_row(label, f->floor);
    bench_batch_end();
    if (bench_cpu_lines_begin(lines.data(), f->floor_lines, 0xFFE63C96u)) {
        f->floor_cpu = measure(d, o, {earth, 0, users, 0, nullptr}, "floor_cpu");
        f->have_floor_cpu = 1;
        print_row("floor on the CPU: the same lines in one laid-over picture", f->floor_cpu);
    }
    bench_cpu_lines_end();
}

// The People window's load: every user in the list, and people coming and going in every pass,
// so that the list's view is made again each frame (its worst case).
constexpr int PEOPLE_CHURN_PER_PASS = 10;
constexpr int PEOPLE_LONG_LIST = 20000;
int people_users;
uint32_t people_next_leaver;

void people_fill(int users)
{
    people_clear();
    people_users = users;
    people_next_leaver = FIRST_USER_ID;
    for (int i = 0; i < users; i++) {
        char nickname[24];
        snprintf(nickname, sizeof nickname, "user%05d", i);
        people_joined(FIRST_USER_ID + (uint32_t)i, nickname, (int)strlen(nickname),
                      (float)(i % 360) - 180.0f, (float)(i % 170) - 85.0f, 200, 100, 50, i);
    }
}

// One who left comes back at once: the list keeps its length.
void people_churn()
{
    for (int i = 0; i < PEOPLE_CHURN_PER_PASS; i++) {
        uint32_t id = people_next_leaver;
        people_next_leaver = FIRST_USER_ID + (people_next_leaver + 1) % (uint32_t)people_users;
        people_left(id);
        people_joined(id, "back again", 10, 10.0f, 20.0f, 10, 200, 10, 1000000);
    }
}

void people_pass_closed()
{
    people_churn();
    people_window_draw();
    conversations_window_draw();
}

void people_pass_open()
{
    if (!people_window()->open) people_window_toggle();
    people_pass_closed();
}

// The large world's markers with the People window closed and then open, in the same run.
// The list holds `listed` people beside the world's markers (a list longer than the globe's
// markers shows what the list alone costs).
void run_people(RenderDevice *d, const Options &o, SceneObject *earth, int users, int listed,
                Figures *f)
{
    people_fill(listed);
    f->people_closed = measure(d, o, {earth, 0, users, users, people_pass_closed}, "people_closed");
    print_row("people: large + 10 joining and leaving a pass, window closed", f->people_closed);
    f->people_open = measure(d, o, {earth, 0, users, users, people_pass_open}, "people_open");
    print_row("people: the same with the People window open", f->people_open);
    if (f->people_closed.median > 0.0)
        printf("ratio People window open / closed at %d users (median): %.2f; slowest frame "
               "%.2f ms open, %.2f ms closed (goal: no frame over 33 ms) %s\n",
               listed, f->people_open.median / f->people_closed.median, f->people_open.worst,
               f->people_closed.worst, f->people_open.worst < 33.0 ? "met" : "NOT met");
    if (people_window()->open) people_window_toggle();
    people_clear();
}

// The large world: 10,000 markers alone, then with the shipped router network and 100 flights
// with their trails.
bool run_large_world(RenderDevice *d, const Options &o, SceneObject *earth, Figures *f)
{
    if (!wanted(o, "large") && !wanted(o, "people") && !wanted(o, "large_loaded")) return true;
    bench_markers_remove();
    remove_route_objects();
    int users = bench_markers_add(LARGE_MARKERS, FIRST_USER_ID, earth);
    if (wanted(o, "large")) {
        f->large_markers = measure(d, o, {earth, 0, users, users, nullptr}, "large");
        f->have_large_markers = 1;
        print_row("large: earth, moon, space + 10000 markers", f->large_markers);
        run_floor(d, o, earth, users, f);
    }
    if (wanted(o, "people")) {
        run_people(d, o, earth, users, users, f);
        Figures longer = *f; // a very long list: responsive too, its figures printed only
        run_people(d, o, earth, users, PEOPLE_LONG_LIST, &longer);
    }
    std::string route = o.share + "/" + ROUTE_FILE_NAME;
    if (!load_route_file(route.c_str())) {
        fprintf(stderr, "bench_frame: %s cannot be loaded\n", route.c_str());
        return false;
    }
    route_objects_create(earth);
    if (wanted(o, "large_loaded")) {
        f->large_loaded = measure(d, o, {earth, FLIGHTS, users, users, nullptr}, "large_loaded");
        f->have_large_loaded = 1;
        print_row("large loaded: + shipped routes + 100 flights", f->large_loaded);
    }
    return true;
}

bool run_globe_scenes(RenderDevice *d, const Options &o, Figures *f)
{
    if (!bench_planets_create(d)) return false;
    SceneObject *earth = scene_object_find("earth");
    if (wanted(o, "default")) {
        f->defaults = measure(d, o, {earth, 0, 0, 0, nullptr}, "default");
        f->have_default = 1;
        print_row("default: earth, moon, space backdrop", f->defaults);
    }
    int users = bench_markers_add(MARKERS, FIRST_USER_ID, earth);
    if (wanted(o, "markers"))
        print_row("  + 1000 markers", measure(d, o, {earth, 0, users, 0, nullptr}, "markers"));
    if (!load_full_route(o)) return false;
    if (wanted(o, "routes"))
        print_row("  + 1000 markers + routers and links",
                  measure(d, o, {earth, 0, users, 0, nullptr}, "routes"));
    if (wanted(o, "loaded")) {
        f->loaded = measure(d, o, {earth, FLIGHTS, users, 0, nullptr}, "loaded");
        f->have_loaded = 1;
        print_row("loaded: + 1000 markers + routes + 100 flights", f->loaded);
        printf("flights in the air at the end: %d\n", bench_flight_count());
    }
    if (wanted(o, "batched")) run_batched(d, o, earth, users);
    return run_large_world(d, o, earth, f);
}

void print_large_ratios(const Figures &f)
{
    if (!f.have_default || f.defaults.median <= 0.0) return;
    const struct {
        int have;
        const SceneResult *r;
        const char *name;
    } rows[] = {{f.have_large_markers, &f.large_markers, "10000 markers"},
                {f.have_large_loaded, &f.large_loaded, "10000 markers + routes + 100 flights"}};
    for (const auto &row : rows) {
        if (!row.have) continue;
        double ratio = row.r->median / f.defaults.median;
        printf("ratio %s / default (median): %.2f (goal: at most %.0f) %s; own CPU %.3f ms "
               "per frame (goal: under %.0f ms) %s\n",
               row.name, ratio, LOADED_GOAL, ratio <= LOADED_GOAL ? "met" : "NOT met",
               row.r->own_median, OWN_CPU_GOAL_MS,
               row.r->own_median < OWN_CPU_GOAL_MS ? "met" : "NOT met");
    }
    // The markers stay in the scene list through the floor (their draws taken), so its own
    // time is the walk over them; without it, what is left is the renderer's.
    if (f.have_floor)
        printf("ratio floor / default (median): %.2f, %.2f without our own CPU time: the "
               "renderer's cost of the %d lines that the 10000 markers draw, with no work per "
               "marker\n",
               f.floor.median / f.defaults.median,
               (f.floor.median - f.floor.own_median) / f.defaults.median, f.floor_lines);
    if (f.have_floor_cpu)
        printf("ratio floor on the CPU / default (median): %.2f; own CPU %.3f ms per frame\n",
               f.floor_cpu.median / f.defaults.median, f.floor_cpu.own_median);
}

bool run_benchmark(RenderDevice *d, const Options &o)
{
    printf("frame benchmark: %d x %d, %s (%s); %d frames per scene after %d warm-up frames\n",
           d->width, d->height, bench_window_renderer(), bench_window_version(), o.frames,
           o.warmup);
    printf("%-52s %7s %6s %9s %8s %8s\n", "scene", "objects", "draws", "median ms", "p90 ms",
           "own ms");
    run_lines(d, o);
    if (o.only == "lines") return true;
    Figures f = {};
    if (!run_globe_scenes(d, o, &f)) return false;
    if (f.have_default && f.have_loaded && f.defaults.median > 0.0) {
        double ratio = f.loaded.median / f.defaults.median;
        printf("ratio loaded / default (median): %.2f (goal: at most %.0f) %s\n", ratio,
               LOADED_GOAL, ratio <= LOADED_GOAL ? "met" : "NOT met");
    }
    print_large_ratios(f);
    return true;
}

void usage(FILE *out)
{
    fprintf(out,
            "usage: bench_frame [--share DIR] [--frames N] [--warmup N] [--only SCENE]\n"
            "                   [--shots FOLDER]\n"
            "Milliseconds per drawn frame (median and 90th percentile) of the globe scenes at\n"
            "640 x 480 through the GL device. DIR is the working folder with the textures,\n"
            "meshes and route file (default: the current folder). SCENE is one of lines,\n"
            "default, markers, routes, loaded, batched, large, people, large_loaded (the scenes\n"
            "before it\n"
            "are built, not timed). FOLDER gets SCENE.ppm, the last frame of each timed scene\n"
            "without the UI layer, to compare the pictures of two builds. The sun stands\n"
            "as at 12:00 UTC on 21 March 2026 unless PARVELA_SUN_TIME gives the instant.\n"
            "Needs a display; bench/frame/run.sh runs it under Xvfb.\n");
}

// 1 ok, 0 bad arguments, -1 done (help or version shown).
int parse_options(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (!strcmp(a, "--help")) return usage(stdout), -1;
        if (!strcmp(a, "--version")) return printf("bench_frame %s\n", PARVELA_VERSION), -1;
        if (!strcmp(a, "--share") && has_value)
            o->share = argv[++i];
        else if (!strcmp(a, "--frames") && has_value)
            o->frames = atoi(argv[++i]);
        else if (!strcmp(a, "--warmup") && has_value)
            o->warmup = atoi(argv[++i]);
        else if (!strcmp(a, "--only") && has_value)
            o->only = argv[++i];
        else if (!strcmp(a, "--shots") && has_value)
            o->shots = argv[++i];
        else
            return fprintf(stderr, "bench_frame: unknown or incomplete option %s\n", a), 0;
    }
    if (o->frames < 1 || o->warmup < 0) return fprintf(stderr, "bench_frame: bad count\n"), 0;
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    int parsed = parse_options(argc, argv, &o);
    if (parsed <= 0) return parsed < 0 ? 0 : (usage(stderr), 2);
    if (!o.shots.empty()) { // named from the caller's folder, before the share folder is entered
        char *folder = realpath(o.shots.c_str(), nullptr);
        if (!folder) return perror(o.shots.c_str()), 1;
        o.shots = folder;
        free(folder);
    }
    if (chdir(o.share.c_str()) != 0) return perror(o.share.c_str()), 1;
    o.share = ".";
    srand(RANDOM_SEED);
    planet_set_clock(pass_clock);
    setenv("PARVELA_SUN_TIME", SUN_TIME, 0); // a caller's own instant stays
    if (!bench_window_create(DRAWING_WIDTH, DRAWING_HEIGHT)) return 1;
    render_device_add_hook(scene_device_states); // the light and camera, as the program has them
    RenderDevice *d =
        render_device_create_gl(bench_window_host(), DRAWING_WIDTH, DRAWING_HEIGHT, 0);
    if (!d || !mesh_library_load(d, ".") || !overlay_font_create(d)) {
        fprintf(stderr, "bench_frame: device, meshes or overlay font failed\n");
        return 1;
    }
    count_draws(d);
    text_lines_init(DRAWING_HEIGHT);
    bool ok = run_benchmark(d, o);
    scene_free_all();
    text_lines_release();
    overlay_font_release();
    mesh_library_release();
    render_device_release(d);
    bench_window_destroy();
    return ok ? 0 : 1;
}
