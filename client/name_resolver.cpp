// name_resolver: one worker thread a lookup, its record shared until both ends let go.
#include "client/name_resolver.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace
{

// Held by both current and the worker's argument; whichever lets go last frees it, so dropping a
// request never pulls the record from under a running worker.
struct Lookup {
    char host[NAME_RESOLVER_HOST_SIZE];
    NameResolveFn resolve;
    NameAnswer answer;      // written by the worker before done
    std::atomic<bool> done; // the answer is complete
};

NameResolveFn resolve_in_use = qel_resolve;
std::shared_ptr<Lookup> current; // the main thread's only
std::atomic<int> running{0};

void work(std::shared_ptr<Lookup> lookup)
{
    NameAnswer &a = lookup->answer;
    a.reason[0] = '\0';
    a.status = lookup->resolve(lookup->host, a.addresses, NAME_RESOLVER_ADDRESSES, a.reason,
                               (int)sizeof a.reason);
    // Must follow every write to the answer: this release pairs with the acquire load in
    // name_resolver_take, so a reader that sees done sees the whole answer too.
    lookup->done.store(true, std::memory_order_release);
    running.fetch_sub(1);
}

} // namespace

void name_resolver_set_function(NameResolveFn resolve)
{
    resolve_in_use = resolve != nullptr ? resolve : qel_resolve;
}

void name_resolver_request(const char *host)
{
    if (current && strcmp(current->host, host) == 0) return; // running, or its answer waits
    auto lookup = std::make_shared<Lookup>();
    snprintf(lookup->host, sizeof lookup->host, "%s", host);
    lookup->resolve = resolve_in_use;
    lookup->done.store(false);
    current = lookup;
    // Counted before the thread starts, as a quick worker could otherwise subtract first and take
    // the count to -1.
    running.fetch_add(1);
    try {
        std::thread(work, lookup).detach();
    } catch (const std::system_error &e) {
        // No worker will run, so its two duties are done here, uncounting and completing the
        // record; the failure is then taken like any other answer.
        running.fetch_sub(1);
        lookup->answer.status = QEL_E_RESOLVE_AGAIN;
        snprintf(lookup->answer.reason, sizeof lookup->answer.reason,
                 "no thread for the lookup: %s", e.what());
        lookup->done.store(true);
    }
}

int name_resolver_take(const char *host, NameAnswer *out)
{
    if (!current || strcmp(current->host, host) != 0) return 0;
    if (!current->done.load(std::memory_order_acquire)) return 0;
    *out = current->answer;
    current.reset();
    return 1;
}

void name_resolver_reset()
{
    current.reset();
}

int name_resolver_running()
{
    return running.load();
}
