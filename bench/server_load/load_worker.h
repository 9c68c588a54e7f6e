// load_worker: one generator thread and the clients it owns: connect and log in within the
// shared login window, send texts at the offered rate to random others, and read everything
// the server sends, timing each text addressed to its clients. Each worker runs on its own
// thread; the run record is written by the main thread and read by all.
#ifndef PARVELA_LOAD_WORKER_H
#define PARVELA_LOAD_WORKER_H

#include "bench/server_load/load_options.h"
#include "bench/server_load/load_wire.h"

#include <atomic>
#include <stdint.h>

struct ssl_ctx_st;

// Phases of a run, set by the main thread.
#define LOAD_PHASE_LOGIN 0 // connect and log in
#define LOAD_PHASE_SEND  1 // send texts (times in LoadRun)
#define LOAD_PHASE_STOP  2 // no more texts; keep reading
#define LOAD_PHASE_END   3 // close everything and return

// What all workers share. Written by the main thread before it moves the phase on.
struct LoadRun {
    const LoadOptions *options;
    const LoadWire *wire;
    ssl_ctx_st *tls_context; // null: every client plain
    uint32_t *user_ids;      // one per client, filled at login
    std::atomic<int> phase;
    std::atomic<int> logged_in;
    std::atomic<int> failed;
    std::atomic<int> login_slots; // free places in the login window
    std::atomic<int64_t> last_login_ns;
    int64_t send_start_ns;
    int64_t window_start_ns;
    int64_t window_end_ns;
};

// What one worker counted. Latencies are those of texts received inside the window.
struct LoadWorkerResult {
    uint64_t sent;          // texts written in the window
    uint64_t sent_total;    // texts written in the whole run
    uint64_t delivered;     // texts received in the window
    uint64_t delivered_all; // texts received in the whole run
    uint64_t fanout;        // flights between others received in the window
    uint64_t unsent;        // texts the generator could not write (its buffer was full)
    uint64_t closed;        // connections the server closed before the end
    uint64_t disordered;    // texts received again or before an earlier one of their sender
    uint64_t also_sent[LOAD_MAX_ALSO]; // texts written to each real client of --also-address
    int64_t *latencies_ns;
    uint64_t latency_count;
    uint64_t latency_capacity;
    char error[160]; // the first failure, or empty
};

struct LoadWorker {
    LoadRun *run;
    int first_client; // clients [first_client, first_client + client_count)
    int client_count;
    uint64_t seed;
    LoadWorkerResult result;
};

// Runs until the phase is LOAD_PHASE_END. Allocates its clients and latency table at the
// start and frees the clients at the end (the latencies stay in result for the caller).
void load_worker_run(LoadWorker *worker);

// The monotonic clock in nanoseconds, the one every send stamp uses.
int64_t load_now_ns(void);

#endif
