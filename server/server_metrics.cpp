// server_metrics: the counters, the figures read from the server's tables, and the text.
#include "server/server_metrics.h"

#include "server/server_session.h"

#include <stdarg.h>
#include <stdio.h>

// Counters that other code raises directly are turned here into one block of Prometheus text. A
// render walks the section functions in a fixed order over a single Text cursor; they read
// server_counters, server_state and the installed cluster source, and write to nothing but the
// cursor. Overflow is remembered in that cursor, so the sections never check for it and only the
// end of the render reports it. The heartbeat histogram is the one figure with its own recording
// function, because a sample must first be sorted into a bucket.
ServerCounters server_counters;

namespace
{

// Null until a source is installed; the cluster gauges then read 0.
MetricsClusterSource cluster_source = nullptr;

// Upper bounds of the heartbeat histogram, seconds of CPU.
const double heartbeat_bounds[METRICS_HEARTBEAT_BUCKETS] = {0.00001, 0.00005, 0.0001, 0.0005,
                                                            0.001,   0.005,   0.01,   0.05};

// Write cursor over the caller's buffer. used leaves out the terminating NUL, and full, once set,
// stays set for the rest of the render.
struct Text {
    char *out;
    int size, used;
    bool full;
};

// The attribute lets the compiler check each call's arguments against its format string, which
// variadic functions otherwise go without.
void put(Text *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
void put(Text *t, const char *format, ...)
{
    // After one overflow nothing more is added, so a short later line cannot slip in behind a
    // missing one.
    if (t->full) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(t->out + t->used, (size_t)(t->size - t->used), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without its NUL. With 10 bytes left, a
    // text of 10 characters gives n = 10 and is refused, since its last character was cut.
    if (n < 0 || n >= t->size - t->used) {
        t->full = true;
        return;
    }
    t->used += n;
}

// HELP and TYPE belong once per metric name, ahead of its samples. Metrics with labels therefore
// call this once and then put one line per label value.
void family(Text *t, const char *name, const char *type, const char *help)
{
    put(t, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

void counter(Text *t, const char *name, const char *help, uint64_t value)
{
    family(t, name, "counter", help);
    put(t, "%s %llu\n", name, (unsigned long long)value);
}

void gauge(Text *t, const char *name, const char *help, long long value)
{
    family(t, name, "gauge", help);
    put(t, "%s %lld\n", name, value);
}

void users(Text *t)
{
    const Server *st = &server_state;
    gauge(t, "parvela_users_online", "Users logged in on this server.",
          server_counters.users_online);
    // The user table is read only while the server runs; otherwise the gauge shows 0.
    gauge(t, "parvela_world_users",
          "Users on the globe: this server's, its demo users and the other servers'.",
          st->running ? st->users.count : 0);
    counter(t, "parvela_logins_total", "Logins accepted.", server_counters.logins);
    // Indexed by MetricsRefusal, so the order must follow that enum. A reason added there without
    // a label here would leave a null pointer for the %s below.
    static const char *const reasons[REFUSAL_COUNT] = {"nickname", "position", "full", "banned",
                                                       "login_rate"};
    family(t, "parvela_login_refusals_total", "counter", "Logins refused, by reason.");
    // Reasons still at zero are written too, so each series exists from the first scrape.
    for (int i = 0; i < REFUSAL_COUNT; i++)
        put(t, "parvela_login_refusals_total{reason=\"%s\"} %llu\n", reasons[i],
            (unsigned long long)server_counters.refusals[i]);
    gauge(t, "parvela_bans", "Bans on the ban list.", st->bans.count);
}

void traffic(Text *t)
{
    const ServerCounters *c = &server_counters;
    counter(t, "parvela_texts_sent_total", "Texts (TextFrom) written to users here.",
            c->texts_sent);
    counter(t, "parvela_texts_left_out_total",
            "Texts not delivered: over the rate, to nobody, or lost with a stuck peer.",
            c->texts_left_out);
    counter(t, "parvela_flights_sent_total", "Flight records (ThirdPartyMessage) written.",
            c->flights_sent);
    counter(t, "parvela_flights_left_out_total", "Whole flights left out past --flight-rate.",
            server_state.flights_left_out);
    counter(t, "parvela_records_dropped_total",
            "Optional records (flights, announcements) a peer had no room for.",
            c->records_dropped);
    counter(t, "parvela_records_received_total", "Records received from peers.", c->records_in);
    counter(t, "parvela_records_sent_total", "Records written to peers.", c->records_out);
    counter(t, "parvela_record_bytes_received_total", "Bytes of the records received.",
            c->bytes_in);
    counter(t, "parvela_record_bytes_sent_total", "Bytes of the records written.", c->bytes_out);
}

// Without a TLS context the first test short-circuits and the engine is not asked; a failed query
// also counts as 0.
uint64_t tls_failures(void)
{
    qel_tls_failure_t f = {};
    if (server_state.tls_context == nullptr ||
        qel_tcpcontext_tls_last_failure(server_state.tls_context, &f) != 0)
        return 0;
    return f.failures;
}

void connections(Text *t)
{
    counter(t, "parvela_tls_handshakes_total", "TLS handshakes completed.",
            server_counters.tls_handshakes);
    counter(t, "parvela_tls_handshake_failures_total", "TLS handshakes that failed.",
            tls_failures());
    family(t, "parvela_connections", "gauge", "Open connections, by address family and transport.");
    static const char *const families[2] = {"ipv4", "ipv6"};
    static const char *const transports[2] = {"plain", "tls"};
    // The label arrays follow the index order of ServerCounters::connections: f = 1, k = 0 prints
    // the ipv6, plain count.
    for (int f = 0; f < 2; f++)
        for (int k = 0; k < 2; k++)
            put(t, "parvela_connections{family=\"%s\",transport=\"%s\"} %d\n", families[f],
                transports[k], server_counters.connections[f][k]);
}

void heartbeats(Text *t)
{
    const ServerCounters *c = &server_counters;
    counter(t, "parvela_heartbeats_total", "Passes of the server's loop.", c->heartbeats);
    // The 16 in the help text repeats METRICS_HEARTBEAT_SAMPLE by hand, so the two must change
    // together.
    family(t, "parvela_heartbeat_cpu_seconds", "histogram",
           "CPU time of one loop pass (heartbeat and tick), one pass in 16 measured.");
    // Samples are stored per bucket, but the format wants each bucket to include all smaller ones.
    // Stored counts of 3, 2, 0 are printed as 3, 5, 5.
    uint64_t count = 0;
    for (int i = 0; i < METRICS_HEARTBEAT_BUCKETS; i++) {
        count += c->heartbeat_samples[i];
        put(t, "parvela_heartbeat_cpu_seconds_bucket{le=\"%g\"} %llu\n", heartbeat_bounds[i],
            (unsigned long long)count);
    }
    // The extra last slot holds the passes above the highest bound. Adding it gives the total,
    // which is why +Inf and _count print the same number.
    count += c->heartbeat_samples[METRICS_HEARTBEAT_BUCKETS];
    put(t, "parvela_heartbeat_cpu_seconds_bucket{le=\"+Inf\"} %llu\n", (unsigned long long)count);
    put(t, "parvela_heartbeat_cpu_seconds_sum %.9f\n", c->heartbeat_sample_seconds);
    put(t, "parvela_heartbeat_cpu_seconds_count %llu\n", (unsigned long long)count);
}

void cluster(Text *t)
{
    // Zeroed first, because without a source these values are printed as they stand.
    MetricsCluster m = {0, 0, 0};
    if (cluster_source != nullptr) cluster_source(&m);
    gauge(t, "parvela_cluster_enabled", "1 when this server shares its world through NATS.",
          m.enabled);
    gauge(t, "parvela_cluster_nats_connected", "1 while the link to NATS is up.", m.nats_connected);
    gauge(t, "parvela_cluster_peers", "Other servers of the world heard from lately.", m.peers);
    counter(t, "parvela_reloads_total", "Reloads of the configuration that were applied.",
            server_counters.reloads);
    counter(t, "parvela_reload_failures_total",
            "Reloads refused (a bad file); the running configuration stayed.",
            server_counters.reload_failures);
}

} // namespace

void server_metrics_set_cluster_source(MetricsClusterSource source)
{
    cluster_source = source;
}

void server_metrics_heartbeat_sample(double seconds)
{
    // Bounds are inclusive, as the le label demands: exactly 0.0001 s stops at bucket 2, 0.0003 s
    // at bucket 3. A pass of 0.2 s runs off the bounds to index 8, the +Inf slot the counter array
    // has room for.
    int bucket = 0;
    while (bucket < METRICS_HEARTBEAT_BUCKETS && seconds > heartbeat_bounds[bucket])
        bucket++;
    server_counters.heartbeat_samples[bucket]++;
    server_counters.heartbeat_sample_seconds += seconds;
}

// Returns the length without the NUL. On -1 the buffer may hold the sections written before the
// overflow, so its content is not a complete exposition.
int server_metrics_render(char *out, int size)
{
    Text t = {out, size, 0, false};
    users(&t);
    traffic(&t);
    connections(&t);
    heartbeats(&t);
    cluster(&t);
    return t.full ? -1 : t.used;
}
