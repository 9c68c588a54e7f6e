#include "app/main_loop.h"

#include "app/application.h"
#include "base/debug_text.h"

#include "scene/frame.h"
#include "scene/input.h"
#include "scene/scene_list.h"
#include "scene/text_overlay.h"

namespace
{

MainLoop process_loop;

const char *phase_name(AppPhase p)
{
    static const char *const names[] = {"StartLoader", "Loading", "Initialise", "Running",
                                        "Failed"};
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

void main_loop_start(MainLoop *l, RenderDevice *d, const ShellPlatform *p, const PhaseSteps *s,
                     const PacerClock *clock)
{
    l->device = d;
    l->platform = p;
    l->steps = s;
    l->clock = clock;
    l->counters = LoopCounters{};
    app_phase_init(&l->phase);
    frame_pacer_start(&l->pacer, clock->frequency, counter_now(l));
}

// One pass, in this order: overlay queue, input, events and UI, phase step, scene update,
// FPS sample, processing time, then a frame or a skip.
void main_loop_pass(MainLoop *l)
{
    uint32_t pass_start = ticks_now(l);

    text_overlay_clear();
    read_mouse();
    read_keyboard();
    l->platform->pump();

    AppPhase before = app_phase_get(&l->phase);
    app_phase_step(&l->phase, l->steps);
    if (app_phase_get(&l->phase) != before)
        debug_text("phase: %s", phase_name(app_phase_get(&l->phase)));
    scene_update_all();

    frame_pacer_sample_fps(&l->pacer, &l->counters, counter_now(l));
    l->counters.processing_ms = ticks_now(l) - pass_start;

    if (frame_pacer_decide(&l->pacer, &l->counters, counter_now(l))) {
        uint32_t draw_start = ticks_now(l);
        draw_frame(l->device);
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
