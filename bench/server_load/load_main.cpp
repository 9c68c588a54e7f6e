// server_load: the load generator. Logs K clients in, lets them send texts to random others
// at a fixed rate, and reports what the server delivered, how fast, and at what cost.
#include "bench/server_load/load_options.h"
#include "bench/server_load/load_report.h"
#include "bench/server_load/load_tls.h"
#include "bench/server_load/load_worker.h"
#include "bench/server_load/proc_sample.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{

// The phase of sending that precedes the measured window starts this long after the logins.
const int64_t send_start_delay_ns = 50000000;

// Sleeps to an absolute time on the monotonic clock. A signal ends the sleep early with a non-zero
// result, and the loop then waits for the same deadline, so interruptions add no drift. A deadline
// already past returns at once.
void sleep_until(int64_t deadline_ns)
{
    timespec t;
    t.tv_sec = (time_t)(deadline_ns / 1000000000LL);
    t.tv_nsec = (long)(deadline_ns % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

// User plus system time of the whole process, so the worker threads are included.
double own_cpu_seconds(void)
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One socket per client; the soft limit is raised, and the hard one too where this process
// may (as root), since 20,000 clients pass the hard limit many systems start with.
int raise_file_limit(int clients)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    rlim_t needed = (rlim_t)clients + 64;
    if (limit.rlim_cur >= needed) return 0;
    limit.rlim_cur = needed;
    if (limit.rlim_max < needed) limit.rlim_max = needed;
    return setrlimit(RLIMIT_NOFILE, &limit);
}

// Whether this process runs in a network namespace that `ip netns add` made (those are named
// in /run/netns): one of a test bed, whose addresses lead nowhere off the machine.
bool in_named_network_namespace(void)
{
    struct stat own;
    if (stat("/proc/self/ns/net", &own) != 0) return false;
    DIR *folder = opendir("/run/netns");
    if (folder == nullptr) return false;
    bool found = false;
    char path[512];
    for (dirent *e = readdir(folder); e != nullptr && !found; e = readdir(folder)) {
        struct stat named;
        snprintf(path, sizeof path, "/run/netns/%s", e->d_name);
        found = e->d_name[0] != '.' && stat(path, &named) == 0 && named.st_ino == own.st_ino &&
                named.st_dev == own.st_dev;
    }
    closedir(folder);
    return found;
}

// Waits until every client is logged in. 0, or -1 on a failure or the time-out.
int wait_for_logins(LoadRun *run, int64_t start_ns)
{
    const LoadOptions *o = run->options;
    int64_t deadline = start_ns + (int64_t)(o->login_timeout_s * 1e9);
    // Polls once per millisecond. A single failed client ends the wait, since the figures are
    // meant for the full number of clients.
    while (run->logged_in.load() < o->clients) {
        if (run->failed.load() > 0) return -1;
        if (load_now_ns() > deadline) {
            fprintf(stderr, "server_load: only %d of %d clients logged in within %.0f s\n",
                    run->logged_in.load(), o->clients, o->login_timeout_s);
            return -1;
        }
        sleep_until(load_now_ns() + 1000000);
    }
    return 0;
}

// Every client logged in and quiet for the settle time (a server may give back what the
// logins used only after a quiet while): the server's resident set then, in MB, or -1.
double settle(const LoadOptions *o)
{
    if (o->server_pid <= 0 || o->settle_s <= 0) return -1;
    sleep_until(load_now_ns() + (int64_t)(o->settle_s * 1e9));
    long kb = proc_resident_kb(o->server_pid);
    return kb >= 0 ? (double)kb / 1024.0 : -1;
}

// The sending phases: warm-up, the measured window with the server's CPU sampled at both
// ends, then the drain.
void measure(LoadRun *run, LoadReport *report)
{
    const LoadOptions *o = run->options;
    int64_t now = load_now_ns();
    // The three times are written before the phase is stored, so a worker that sees
    // LOAD_PHASE_SEND also sees them complete. With a warm-up of 2 s, a window of 10 s and a drain
    // of 1 s, sending starts at 0.05 s, the window runs from 2.05 s to 12.05 s and the drain ends
    // at 13.05 s.
    run->send_start_ns = now + send_start_delay_ns;
    run->window_start_ns = run->send_start_ns + (int64_t)(o->warmup_s * 1e9);
    run->window_end_ns = run->window_start_ns + (int64_t)(o->seconds * 1e9);
    run->phase.store(LOAD_PHASE_SEND);
    sleep_until(run->window_start_ns);
    double server_before = o->server_pid > 0 ? proc_cpu_seconds(o->server_pid) : -1;
    double own_before = own_cpu_seconds();
    sleep_until(run->window_end_ns);
    double server_after = o->server_pid > 0 ? proc_cpu_seconds(o->server_pid) : -1;
    double own_after = own_cpu_seconds();
    run->phase.store(LOAD_PHASE_STOP);
    sleep_until(run->window_end_ns + (int64_t)(o->drain_s * 1e9));
    // CPU seconds per second of the window: 4 s used in 10 s gives 0.4, and several busy cores can
    // exceed 1. It is -1 when no pid was given or either sample failed.
    report->server_cpu =
        server_before >= 0 && server_after >= 0 ? (server_after - server_before) / o->seconds : -1;
    report->generator_cpu = (own_after - own_before) / o->seconds;
    long peak = o->server_pid > 0 ? proc_peak_kb(o->server_pid) : -1;
    report->peak_mb = peak >= 0 ? (double)peak / 1024.0 : -1;
}

void print_worker_errors(const std::vector<LoadWorker> &workers)
{
    for (const LoadWorker &w : workers)
        if (w.result.error[0] != '\0') fprintf(stderr, "server_load: %s\n", w.result.error);
}

int run_load(const LoadOptions *o, ssl_ctx_st *tls_context)
{
    std::vector<uint32_t> user_ids((size_t)o->clients, 0);
    LoadRun run;
    run.options = o;
    run.wire = o->protocol == LOAD_PROTOCOL_IRC        ? &load_wire_irc
               : o->protocol == LOAD_PROTOCOL_IRC_JOIN ? &load_wire_irc_join
                                                       : &load_wire_parvela;
    run.tls_context = tls_context;
    run.user_ids = user_ids.data();
    run.phase = LOAD_PHASE_LOGIN;
    run.logged_in = 0;
    run.failed = 0;
    run.login_slots = o->login_window;
    run.last_login_ns = 0;
    run.send_start_ns = run.window_start_ns = run.window_end_ns = 0;

    std::vector<LoadWorker> workers((size_t)o->threads);
    for (int i = 0; i < o->threads; i++) {
        LoadWorker *w = &workers[(size_t)i];
        memset(&w->result, 0, sizeof w->result);
        w->run = &run;
        w->first_client = (int)((long long)o->clients * i / o->threads);
        w->client_count = (int)((long long)o->clients * (i + 1) / o->threads) - w->first_client;
        w->seed = o->seed * 0x9E3779B97F4A7C15ull + (uint64_t)i * 0xBF58476D1CE4E5B9ull;
    }
    LoadReport report = {};
    report.protocol = run.wire->name;
    report.clients = o->clients;
    report.rate = o->rate;
    report.also_count = o->also_id_count;
    memcpy(report.also_ids, o->also_ids, sizeof report.also_ids);
    int64_t login_start = load_now_ns();
    std::vector<std::thread> threads;
    for (LoadWorker &w : workers)
        threads.emplace_back(load_worker_run, &w);
    int status = wait_for_logins(&run, login_start);
    if (status == 0) {
        report.logins_per_s = o->clients / ((double)(run.last_login_ns - login_start) / 1e9);
        report.idle_mb = settle(o);
        measure(&run, &report);
    }
    run.phase.store(LOAD_PHASE_END);
    for (std::thread &t : threads)
        t.join();
    print_worker_errors(workers);
    if (status == 0) {
        load_report_merge(&report, workers.data(), (int)workers.size(), o->seconds);
        load_report_print(&report);
    }
    for (LoadWorker &w : workers)
        free(w.result.latencies_ns);
    return status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    LoadOptions options;
    char error[256] = {0};
    switch (load_options_parse(argc, argv, &options, error, (int)sizeof error)) {
    case LOAD_OPTIONS_HELP: fputs(load_usage(), stdout); return 0;
    case LOAD_OPTIONS_VERSION: printf("server_load %s\n", PARVELA_VERSION); return 0;
    case LOAD_OPTIONS_ERROR: fprintf(stderr, "server_load: %s\n", error); return 2;
    default: break;
    }
    if (!options.host_loopback && !in_named_network_namespace()) {
        fprintf(stderr,
                "server_load: %s is outside 127.0.0.0/8; other addresses only from a "
                "network namespace of a test bed (ip netns add, ip netns exec)\n",
                options.host);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (raise_file_limit(options.clients) != 0) {
        fprintf(stderr, "server_load: cannot open %d sockets (RLIMIT_NOFILE)\n", options.clients);
        return 1;
    }
    ssl_ctx_st *tls_context = nullptr;
    if (options.tls_port != 0) {
        tls_context = load_tls_context(options.tls_pin, error, (int)sizeof error);
        if (tls_context == nullptr) {
            fprintf(stderr, "server_load: %s\n", error);
            return 1;
        }
    }
    int status = run_load(&options, tls_context);
    load_tls_context_free(tls_context);
    return status;
}
