// The FramePacer: 30 frames per second on a high-resolution counter, with bounded frame
// skipping. Pure logic over an injectable clock; main thread only.
#pragma once

#include <cstdint>

inline constexpr int FRAMES_PER_SECOND = 30;
// After this many passes in a row without a frame, the next pass draws regardless.
inline constexpr int MAX_SKIPPED_PASSES = 20;

// The clocks the loop reads. Tests pass a fake whose sleep advances its counter.
struct PacerClock {
    void *user;
    uint64_t (*counter)(void *user);  // high-resolution counter, ticks
    uint64_t frequency;               // ticks per second; 0 when there is no such counter
    void (*sleep_ms)(void *user);     // sleep about 1 ms
    uint32_t (*ticks_ms)(void *user); // millisecond tick count
};

// The counter of the system (CLOCK_MONOTONIC in nanoseconds) with nanosleep and a millisecond
// tick count from the same clock.
const PacerClock *pacer_system_clock();

struct FramePacer {
    uint64_t frequency;
    uint64_t period;           // frequency / 30
    uint64_t deadline;         // counter value at which the next frame is due
    uint64_t fps_window_start; // start of the current one-second window
};

// The per-pass figures that the status overlay shows.
struct LoopCounters {
    int32_t skip_count;
    int32_t frames_this_second;
    int32_t fps;
    uint32_t processing_ms;
    uint32_t draw_ms;
};

void frame_pacer_start(FramePacer *p, uint64_t frequency, uint64_t now);
// 1 while the counter has not passed the deadline; otherwise the deadline moves on by one
// period and the answer is 0.
int frame_pacer_is_ahead(FramePacer *p, uint64_t now);
void frame_pacer_wait(const FramePacer *p, const PacerClock *clock);
void frame_pacer_advance(FramePacer *p);
void frame_pacer_resynchronise(FramePacer *p, uint64_t now);
// Closes the one-second window when it is over: fps = frames counted, count restarts.
void frame_pacer_sample_fps(FramePacer *p, LoopCounters *c, uint64_t now);

// The drawing decision of one pass: 1 = draw a frame now (is-ahead, or too many skips).
// A 0 answer has already counted the skip.
int frame_pacer_decide(FramePacer *p, LoopCounters *c, uint64_t now);
// After the frame was drawn: wait for the deadline, then move the grid on (or restart it from
// now after a run of skips), count the frame.
void frame_pacer_frame_done(FramePacer *p, LoopCounters *c, const PacerClock *clock);
