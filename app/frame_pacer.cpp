/*
 * Holds passes to a grid of deadlines one period apart and picks which of them draw.
 * frame_pacer_decide tests the counter against the deadline: a pass in time draws and then goes
 * through frame_pacer_frame_done, which waits and sets the next deadline, while a late pass is
 * normally skipped, its deadline already moved on. frame_pacer_start must fill the FramePacer
 * first.
 */
#include "app/frame_pacer.h"

#include <ctime>

namespace
{

uint64_t monotonic_ns(void *)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_1ms(void *)
{
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
}

uint32_t monotonic_ms(void *user)
{
    return static_cast<uint32_t>(monotonic_ns(user) / 1000000u);
}

const PacerClock system_clock = {nullptr, monotonic_ns, 1000000000u, sleep_1ms, monotonic_ms};

} // namespace

const PacerClock *pacer_system_clock()
{
    return &system_clock;
}

void frame_pacer_start(FramePacer *p, uint64_t frequency, uint64_t now)
{
    p->frequency = frequency;
    p->period = frequency / FRAMES_PER_SECOND;
    p->deadline = now + p->period;
    p->fps_window_start = now;
}

int frame_pacer_is_ahead(FramePacer *p, uint64_t now)
{
    if (now <= p->deadline) return 1;
    // One period only: after a stall of 100 ms the deadline is still in the past, so several
    // passes are skipped until the grid catches up.
    p->deadline += p->period;
    return 0;
}

void frame_pacer_wait(const FramePacer *p, const PacerClock *clock)
{
    while (clock->counter(clock->user) < p->deadline)
        clock->sleep_ms(clock->user);
}

void frame_pacer_advance(FramePacer *p)
{
    p->deadline += p->period;
}

void frame_pacer_resynchronise(FramePacer *p, uint64_t now)
{
    p->deadline = now + p->period;
}

void frame_pacer_sample_fps(FramePacer *p, LoopCounters *c, uint64_t now)
{
    if (now - p->fps_window_start <= p->frequency) return;
    c->fps = c->frames_this_second;
    c->frames_this_second = 0;
    p->fps_window_start = now;
}

int frame_pacer_decide(FramePacer *p, LoopCounters *c, uint64_t now)
{
    int ahead = frame_pacer_is_ahead(p, now);
    if (ahead || c->skip_count >= MAX_SKIPPED_PASSES) return 1;
    c->skip_count++;
    return 0;
}

void frame_pacer_frame_done(FramePacer *p, LoopCounters *c, const PacerClock *clock)
{
    frame_pacer_wait(p, clock);
    // Tested before the reset below. After 20 skips the old deadlines are given up and the next
    // one is a full period from now.
    if (c->skip_count >= MAX_SKIPPED_PASSES)
        frame_pacer_resynchronise(p, clock->counter(clock->user));
    else
        frame_pacer_advance(p);
    c->frames_this_second++;
    c->skip_count = 0;
}
