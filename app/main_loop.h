// The main loop: one pass after the other until the quit request, frames paced at 30 per
// second. Main thread only.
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

struct MainLoop {
    RenderDevice *device;
    const ShellPlatform *platform;
    const PhaseSteps *steps;
    const PacerClock *clock;
    FramePacer pacer;
    LoopCounters counters;
    PhaseMachine phase;
};

// The process loop, its figures for the status line and its phase.
MainLoop *main_loop();

// Clears the counters, starts the pacer and the first FPS window, phase StartLoader.
void main_loop_start(MainLoop *l, RenderDevice *d, const ShellPlatform *p, const PhaseSteps *s,
                     const PacerClock *clock);
void main_loop_pass(MainLoop *l);
// Passes until the quit request is set.
void main_loop_run(MainLoop *l);
