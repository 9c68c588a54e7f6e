// load_report: the figures of one run, merged from the workers, and their printing. Called
// by the main thread after the workers have ended.
#ifndef PARVELA_LOAD_REPORT_H
#define PARVELA_LOAD_REPORT_H

#include "bench/server_load/load_worker.h"

#include <stdint.h>

struct LoadReport {
    const char *protocol;
    int clients;
    double rate;
    double logins_per_s;
    double offered_per_s;   // texts written per second in the window
    double delivered_per_s; // texts received per second in the window
    double fanout_per_s;    // flights between others received per second in the window
    double p50_ms, p99_ms, max_ms;
    double server_cpu;         // server CPU seconds per second of the window (-1: unknown)
    double server_us_per_text; // server CPU microseconds per text offered (-1: unknown)
    double peak_mb;            // server VmHWM in MB (-1: unknown)
    double idle_mb;            // server VmRSS with every client logged in and idle (-1: unknown)
    double generator_cpu;      // this process's CPU seconds per second of the window
    uint64_t lost;             // texts written and never received by the end of the drain
    uint64_t unsent;           // texts the generator could not write
    uint64_t closed;           // connections closed by the server after login
    uint64_t disordered;       // texts received twice or before an earlier one of their sender
    int also_count;            // the real clients of --also-address, and the texts written to each
    uint32_t also_ids[LOAD_MAX_ALSO];
    uint64_t also_sent[LOAD_MAX_ALSO];
};

// Sums the workers' counters and takes the latency percentiles (sorts the workers' tables
// into one; allocates). window_s is the measured window's length. The report's also_count
// and also_ids are set by the caller.
void load_report_merge(LoadReport *report, LoadWorker *workers, int count, double window_s);
// The human lines and the final 'result key=value ...' line.
void load_report_print(const LoadReport *report);

#endif
