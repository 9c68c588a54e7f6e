// load_report: merging and printing.
#include "bench/server_load/load_report.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// The array must be sorted in ascending order. Returns -1 when there are no samples, a value no
// latency can have.
double percentile_ms(const int64_t *sorted, uint64_t count, double fraction)
{
    if (count == 0) return -1;
    // Picks the nearest sample without interpolating: for 200 samples and 0.99 it is 0.99 * 199 +
    // 0.5 = 197.51, cut to index 197.
    uint64_t rank = (uint64_t)(fraction * (double)(count - 1) + 0.5);
    return (double)sorted[rank] / 1e6;
}

} // namespace

void load_report_merge(LoadReport *report, LoadWorker *workers, int count, double window_s)
{
    uint64_t sent = 0, sent_total = 0, delivered = 0, delivered_all = 0, fanout = 0, samples = 0;
    uint64_t also_total = 0; // written to real clients, whose receipt the load does not see
    for (int i = 0; i < count; i++) {
        const LoadWorkerResult *r = &workers[i].result;
        sent += r->sent;
        sent_total += r->sent_total;
        delivered += r->delivered;
        delivered_all += r->delivered_all;
        fanout += r->fanout;
        samples += r->latency_count;
        report->unsent += r->unsent;
        report->closed += r->closed;
        report->disordered += r->disordered;
        for (int a = 0; a < report->also_count; a++) {
            report->also_sent[a] += r->also_sent[a];
            also_total += r->also_sent[a];
        }
    }
    report->offered_per_s = (double)sent / window_s;
    report->delivered_per_s = (double)delivered / window_s;
    report->fanout_per_s = (double)fanout / window_s;
    report->server_us_per_text =
        report->server_cpu >= 0 && sent > 0 ? report->server_cpu * 1e6 / report->offered_per_s : -1;
    sent_total -= also_total;
    report->lost = sent_total > delivered_all ? sent_total - delivered_all : 0;
    int64_t *all = static_cast<int64_t *>(malloc((samples + 1) * sizeof(int64_t)));
    if (all == nullptr) return;
    uint64_t at = 0;
    for (int i = 0; i < count; i++) {
        const LoadWorkerResult *r = &workers[i].result;
        memcpy(all + at, r->latencies_ns, r->latency_count * sizeof(int64_t));
        at += r->latency_count;
    }
    std::sort(all, all + samples);
    report->p50_ms = percentile_ms(all, samples, 0.50);
    report->p99_ms = percentile_ms(all, samples, 0.99);
    report->max_ms = samples > 0 ? (double)all[samples - 1] / 1e6 : -1;
    free(all);
}

void load_report_print(const LoadReport *r)
{
    printf("%s, %d clients, %.2f texts/s each:\n", r->protocol, r->clients, r->rate);
    printf("  logins/s %.0f; offered %.0f texts/s, delivered %.0f texts/s (%.0f flights/s to "
           "others)\n",
           r->logins_per_s, r->offered_per_s, r->delivered_per_s, r->fanout_per_s);
    printf("  latency p50 %.3f ms, p99 %.3f ms, max %.3f ms; lost %llu, disordered %llu, unsent "
           "%llu, closed %llu\n",
           r->p50_ms, r->p99_ms, r->max_ms, (unsigned long long)r->lost,
           (unsigned long long)r->disordered, (unsigned long long)r->unsent,
           (unsigned long long)r->closed);
    printf("  server CPU %.3f s/s (%.1f us a text), idle %.1f MB, peak %.1f MB; generator CPU "
           "%.3f s/s\n",
           r->server_cpu, r->server_us_per_text, r->idle_mb, r->peak_mb, r->generator_cpu);
    for (int a = 0; a < r->also_count; a++)
        printf("also %u sent %llu\n", (unsigned)r->also_ids[a],
               (unsigned long long)r->also_sent[a]);
    printf("result protocol=%s clients=%d rate=%.2f logins_per_s=%.1f offered_per_s=%.1f "
           "delivered_per_s=%.1f fanout_per_s=%.1f p50_ms=%.4f p99_ms=%.4f max_ms=%.4f "
           "server_cpu=%.4f server_us_per_text=%.2f peak_mb=%.2f idle_mb=%.2f generator_cpu=%.4f "
           "lost=%llu "
           "unsent=%llu closed=%llu disordered=%llu\n",
           r->protocol, r->clients, r->rate, r->logins_per_s, r->offered_per_s, r->delivered_per_s,
           r->fanout_per_s, r->p50_ms, r->p99_ms, r->max_ms, r->server_cpu, r->server_us_per_text,
           r->peak_mb, r->idle_mb, r->generator_cpu, (unsigned long long)r->lost,
           (unsigned long long)r->unsent, (unsigned long long)r->closed,
           (unsigned long long)r->disordered);
}
