// The AppPhase frame machine: StartLoader, Loading, Initialise, Running, and Failed as the
// dead end. One step per main-loop pass; the work of each phase comes in as a table of calls
// so that the machine itself is pure. Main thread only.
#pragma once

#include <cstdint>

enum AppPhase {
    PHASE_START_LOADER = 0,
    PHASE_LOADING = 1,
    PHASE_INITIALISE = 2,
    PHASE_RUNNING = 3,
    PHASE_FAILED = 4,
};

inline constexpr const char *LOADING_TEXT = "Now Loding...";
inline constexpr int LOADING_TEXT_X = 10;
inline constexpr int LOADING_TEXT_Y = 10;

// Each colour component grows by its own small step per Loading pass and wraps at 256.
struct LoadingColour {
    int32_t value[3];
    int32_t step[3];
};

// The work behind the phases. Calls returning int give 1 for success.
struct PhaseSteps {
    void (*refresh_menu)();
    int (*random)();       // like rand()
    int (*loader_start)(); // the texture loader thread
    int (*loader_poll)();  // 1 ended, 0 running, -1 the test failed
    void (*queue_text)(const char *text, int x, int y, uint32_t argb);
    void (*prepare_initialise)(); // send request, view flight and stored views cleared
    int (*create_planets)();      // earth and moon
    int (*load_route)();          // route.txt
    int (*start_network)();
    int (*init_text_lines)();
    int (*create_space)(); // its failure is not fatal
    int (*autologin_wanted)();
    void (*login_request)();
    void (*running)();                     // the Running steps of one pass
    void (*failure_box)(const char *text); // message box with the error icon
};

struct PhaseMachine {
    AppPhase phase;
    LoadingColour colour;
};

void app_phase_init(PhaseMachine *m);
void app_phase_step(PhaseMachine *m, const PhaseSteps *steps);
AppPhase app_phase_get(const PhaseMachine *m);

void loading_colour_choose(LoadingColour *c, int (*random)());
// Advances one step and gives the ARGB colour to draw (alpha 255, components' low 8 bits).
uint32_t loading_colour_next(LoadingColour *c);
