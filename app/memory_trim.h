// The resident set after start-up: what the program touched only to start (decoded images
// that are on the GPU side now, the shader compiler of a software GL, the mesh importer, the
// font builder) goes back to the system, and whatever is touched again comes back on its own.
// Main thread only.
#pragma once

#include <cstdint>

// Before any thread allocates: every thread takes its memory from the one main heap. The
// loader thread's decoded images (a 6 MB earth among them) are freed once they are on the
// GPU side; in a heap of the thread's own they would stay resident for the life of the
// program, as glibc trims only the main heap's free top. The software GL's threads allocate
// almost nothing once they draw, and small blocks come from each thread's cache anyway.
void memory_trim_setup();

// Returns the free heap pages to the system and drops from the resident set the pages of
// file mappings that hold nothing of ours: mappings that cannot be written and whose every
// page is still the file's (no private copy, none in swap). Such a page that is read again is
// mapped again from the page cache, so no content changes. Returns the bytes of the mappings
// whose pages were dropped.
uint64_t memory_trim_release();

// When to release: once start-up has settled, then now and then, so the resident set follows
// what the program uses (a login to thousands of users compiles new drawing code, say).
struct MemoryTrimSchedule {
    int started;   // 0 until the first call
    uint32_t next; // tick count (ms) of the next release
};
inline constexpr uint32_t MEMORY_TRIM_FIRST_MS = 3000;
inline constexpr uint32_t MEMORY_TRIM_PERIOD_MS = 30000;

// 1 when a release is due at now_ms (then the next one is scheduled); 0 otherwise. The
// first call starts the schedule. Tick counts may wrap.
int memory_trim_due(MemoryTrimSchedule *s, uint32_t now_ms);
