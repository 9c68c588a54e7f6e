/*
 * Runs the program pass by pass: overlays are cleared, input read and the platform pumped, then
 * the phase is stepped and the scene updated, and the pacer decides whether to draw or skip.
 * main_loop_start comes before the first pass; it keeps the pointers it is given, so their targets
 * must outlive the loop. A quit request is looked at between passes, so the pass that raises it
 * still finishes.
 */
#include "app/main_loop.h"

#include "app/application.h"
#include "base/debug_text.h"

namespace
{

MainLoop process_loop;

const char *phase_name(AppPhase p)
{
    static const char *const names[] = {"StartLoader", "Loading", "Initialise", "Running",
                                        "Failed"};
    // Indexed by the enum's value, so the names must keep AppPhase's order.
    return names[p];
}

uint64_t counter_now(const MainLoop *l)
{
    return l->clock->counter(l->clock->user);
}

uint32_t ticks_now(const MainLoop *l)
{
    return l->clock->ticks_ms(l->clock->user);
}

} // namespace

MainLoop *main_loop()
{
    return &process_loop;
}

void main_loop_start(MainLoop *l, RenderDevice *d, const ShellPlatform *p, const LoopScene *scene,
                     const PhaseSteps *s, const PacerClock *clock)
{
    l->device = d;
    l->platform = p;
    l->scene = scene;
    l->steps = s;
    l->clock = clock;
    l->counters = LoopCounters{};
    app_phase_init(&l->phase);
    frame_pacer_start(&l->pacer, clock->frequency, counter_now(l));
}

void main_loop_pass(MainLoop *l)
{
    uint32_t pass_start = ticks_now(l);

    l->scene->clear_overlays();
    l->scene->read_input();
    l->platform->pump();

    AppPhase before = app_phase_get(&l->phase);
    app_phase_step(&l->phase, l->steps);
    if (app_phase_get(&l->phase) != before)
        debug_text("phase: %s", phase_name(app_phase_get(&l->phase)));
    l->scene->update();

    // frame_pacer_sample_fps returns nothing; a changed window start shows that it has closed a
    // window.
    uint64_t fps_window = l->pacer.fps_window_start;
    frame_pacer_sample_fps(&l->pacer, &l->counters, counter_now(l));
    // Once a second, for the tests that watch the frame rate from outside (a stalled link
    // must not stall the frames).
    if (l->pacer.fps_window_start != fps_window) debug_text("fps: %d", l->counters.fps);
    // Unsigned subtraction, so the figure stays right when the millisecond count wraps.
    l->counters.processing_ms = ticks_now(l) - pass_start;

    if (frame_pacer_decide(&l->pacer, &l->counters, counter_now(l))) {
        uint32_t draw_start = ticks_now(l);
        l->scene->draw(l->device);
        // Taken before frame_pacer_frame_done, whose waiting would otherwise count as drawing.
        l->counters.draw_ms = ticks_now(l) - draw_start;
        frame_pacer_frame_done(&l->pacer, &l->counters, l->clock);
    } else {
        l->platform->skip_frame();
    }
}

void main_loop_run(MainLoop *l)
{
    while (!application()->quit_request)
        main_loop_pass(l);
}
