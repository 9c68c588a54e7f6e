// The main loop: one pass after the other until the quit request, frames paced at 30 per
// second. Pure over its seams (the window, the scene, the phase steps, the clock), so the
// pass order is tested without a display. A fast machine draws in every pass and sleeps the
// rest of each thirtieth of a second; the loop itself costs about 1% of a core (the headless
// mode), the rest is drawing. Main thread only.
#pragma once

#include "app/app_phase.h"
#include "app/frame_pacer.h"

struct RenderDevice;

// The window side of a pass: the windowed modes pump SDL events and run the UI frame; the
// headless mode only watches for signals.
struct ShellPlatform {
    void (*pump)();       // take every waiting event, start this pass's UI frame
    void (*skip_frame)(); // this pass draws no frame
};

// The scene side of a pass; shell.cpp points it at the scene's own calls.
struct LoopScene {
    void (*clear_overlays)();      // the TextOverlayQueue holds this pass's texts only
    void (*read_input)();          // mouse, then keyboard: the events of the last pump
    void (*update)();              // the SceneList's update pass
    void (*draw)(RenderDevice *d); // one frame
};

struct MainLoop {
    RenderDevice *device;
    const ShellPlatform *platform;
    const LoopScene *scene;
    const PhaseSteps *steps;
    const PacerClock *clock;
    FramePacer pacer;
    LoopCounters counters;
    PhaseMachine phase;
};

// The process loop, its figures for the status line and its phase.
MainLoop *main_loop();

// Clears the counters, starts the pacer and the first FPS window, phase StartLoader.
void main_loop_start(MainLoop *l, RenderDevice *d, const ShellPlatform *p, const LoopScene *scene,
                     const PhaseSteps *s, const PacerClock *clock);
// One pass, in this order: clear the overlay queue, read the input, pump the events (and
// begin the UI frame), step the phase, update the scene, sample the FPS, note the processing
// time, then draw a frame (timed) or end the UI frame undrawn, as the pacer decides.
void main_loop_pass(MainLoop *l);
// Passes until the quit request is set.
void main_loop_run(MainLoop *l);
