/*
 * Takes the program from its first frame to steady running, one phase handler per call.
 * app_phase_step picks the handler from the stored phase, and a change the handler makes takes
 * effect on the next call. app_phase_init must run first. PHASE_FAILED has no handler, so only
 * another app_phase_init leaves it.
 */
#include "app/app_phase.h"

namespace
{

void step_start_loader(PhaseMachine *m, const PhaseSteps *s)
{
    s->refresh_menu();
    loading_colour_choose(&m->colour, s->random);
    if (!s->loader_start()) {
        s->failure_box("Fatal error");
        m->phase = PHASE_FAILED;
        return;
    }
    m->phase = PHASE_LOADING;
}

void step_loading(PhaseMachine *m, const PhaseSteps *s)
{
    // Queued before the poll, so the pass in which loading ends still shows the text.
    s->queue_text(LOADING_TEXT, LOADING_TEXT_X, LOADING_TEXT_Y, loading_colour_next(&m->colour));
    int state = s->loader_poll();
    if (state > 0) {
        m->phase = PHASE_INITIALISE;
    } else if (state < 0) {
        s->failure_box("Fatal error");
        m->phase = PHASE_FAILED;
    }
}

void step_initialise(PhaseMachine *m, const PhaseSteps *s)
{
    s->prepare_initialise();
    struct {
        int (*run)();
        const char *failure;
    } const order[] = {
        {s->create_planets, "Couldn't init texture"},
        {s->load_route, "Couldn't init route"},
        {s->start_network, "Couldn't init network"},
        {s->init_text_lines, "Couldn't init message"},
    };
    // The first failure ends the sequence: when load_route gives 0, start_network and
    // init_text_lines do not run, and the phase never reaches Running.
    for (const auto &step : order) {
        if (!step.run()) {
            s->failure_box(step.failure);
            m->phase = PHASE_FAILED;
            return;
        }
    }
    s->create_space();
    if (s->autologin_wanted()) s->login_request();
    m->phase = PHASE_RUNNING;
}

} // namespace

void app_phase_init(PhaseMachine *m)
{
    m->phase = PHASE_START_LOADER;
    for (int i = 0; i < 3; i++)
        m->colour.value[i] = m->colour.step[i] = 0;
}

void app_phase_step(PhaseMachine *m, const PhaseSteps *steps)
{
    switch (m->phase) {
    case PHASE_START_LOADER: step_start_loader(m, steps); break;
    case PHASE_LOADING: step_loading(m, steps); break;
    case PHASE_INITIALISE: step_initialise(m, steps); break;
    case PHASE_RUNNING: steps->running(); break;
    case PHASE_FAILED: break;
    }
}

AppPhase app_phase_get(const PhaseMachine *m)
{
    return m->phase;
}

void loading_colour_choose(LoadingColour *c, int (*random)())
{
    for (int i = 0; i < 3; i++) {
        c->value[i] = random() % 256;
        // The remainder leaves steps of at most 4; a step of 0 keeps that component still.
        c->step[i] = random() % 5;
    }
}

uint32_t loading_colour_next(LoadingColour *c)
{
    uint32_t argb = 0xFF000000u;
    for (int i = 0; i < 3; i++) {
        // Kept in 0..255 so the sum never overflows, which changes nothing in the low 8 bits.
        c->value[i] = (c->value[i] + c->step[i]) & 0xFF;
        // The shifts are 16, 8 and 0, so value[0] is red and value[2] blue. A value of 254 with
        // step 4 gives 258, drawn as 2.
        argb |= static_cast<uint32_t>(c->value[i]) << (16 - 8 * i);
    }
    return argb;
}
