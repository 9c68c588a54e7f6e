// server_metrics: the figures an operator watches, counted where they happen, and their
// Prometheus text exposition (served by metrics_http.h at /metrics). Server thread only.
//
// Every figure is a counter or a gauge kept up to date as things happen, so that a scrape
// reads a few dozen numbers and never walks the sessions: its cost does not grow with the
// users online.
#ifndef PARVELA_SERVER_METRICS_H
#define PARVELA_SERVER_METRICS_H

#include <stddef.h>
#include <stdint.h>

// Why a login was refused, as the label of parvela_login_refusals_total.
enum MetricsRefusal {
    REFUSAL_NICKNAME,
    REFUSAL_POSITION,
    REFUSAL_FULL,
    REFUSAL_BANNED,
    REFUSAL_LOGIN_RATE,
    REFUSAL_COUNT
};

// Heartbeat CPU time histogram: one pass in METRICS_HEARTBEAT_SAMPLE is measured (the clock
// that counts a thread's CPU costs a system call of about 0.4 us; a pass under load, a few).
#define METRICS_HEARTBEAT_SAMPLE  16
#define METRICS_HEARTBEAT_BUCKETS 8

struct ServerCounters {
    int32_t users_online; // sessions logged in here
    uint64_t logins;
    uint64_t refusals[REFUSAL_COUNT];
    uint64_t texts_sent;      // TextFrom records written to peers here
    uint64_t texts_left_out;  // SendText over the rate, to nobody, or lost with a stuck peer
    uint64_t flights_sent;    // ThirdPartyMessage records written to peers
    uint64_t records_dropped; // optional records a peer had no room for
    uint64_t records_in, bytes_in, records_out, bytes_out;
    uint64_t tls_handshakes;
    int32_t connections[2][2]; // [IPv4, IPv6][plain, TLS], logged in or not
    uint64_t heartbeats;
    uint64_t heartbeat_samples[METRICS_HEARTBEAT_BUCKETS + 1]; // the last one: +Inf
    double heartbeat_sample_seconds;
    uint64_t reloads, reload_failures;
};

extern ServerCounters server_counters;

// What the cluster link says of itself (installed by the program, which links it).
struct MetricsCluster {
    int enabled;
    int nats_connected;
    int peers; // other servers heard from within the silence limit
};
typedef void (*MetricsClusterSource)(MetricsCluster *out);
void server_metrics_set_cluster_source(MetricsClusterSource source);

// One sampled heartbeat pass of this many seconds of CPU.
void server_metrics_heartbeat_sample(double seconds);

// The exposition text (version 0.0.4) into out; its length, or -1 when size is too small.
// METRICS_TEXT_MAX always suffices.
#define METRICS_TEXT_MAX 16384
int server_metrics_render(char *out, int size);

#endif
