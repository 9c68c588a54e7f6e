// name_resolver: the server's name looked up on a worker thread, so that a slow or silent
// name server (it may take its whole time-out, 5 s and more) never holds the main loop. The
// main thread asks and polls; a request's worker calls the resolve function alone and writes
// only its own record, which the main thread reads once the worker has said it is done.
// Called from the main thread only (the workers are internal).
#pragma once

#include "engine/include/qel.h"

inline constexpr int NAME_RESOLVER_ADDRESSES = 16;
inline constexpr int NAME_RESOLVER_REASON_SIZE = 128;
inline constexpr int NAME_RESOLVER_HOST_SIZE = 256;

// The platform's resolver, with qel_resolve's contract (it blocks; any thread). Tests install
// a double.
typedef int (*NameResolveFn)(const char *host, qel_address_t *out, int max, char *reason,
                             int reason_size);
// Null restores qel_resolve. Applies to requests made afterwards.
void name_resolver_set_function(NameResolveFn resolve);

struct NameAnswer {
    int status; // the number of addresses (1 or more), or QEL_E_RESOLVE, QEL_E_RESOLVE_AGAIN
    qel_address_t addresses[NAME_RESOLVER_ADDRESSES];
    char reason[NAME_RESOLVER_REASON_SIZE]; // the resolver's words for a failure
};

// Starts looking host up, unless the lookup of the same host is running or its answer waits
// untaken: an answer that came after its attempt gave up serves the next attempt, or a name
// server slower than the attempt's time-out would never be heard. A request for another host
// leaves the old lookup's worker to finish unheard.
void name_resolver_request(const char *host);
// 1 with the answer once the lookup of host is done (taken: the next request asks anew); 0
// while it runs, or when host was not asked for.
int name_resolver_take(const char *host, NameAnswer *out);
// Forgets the request; its worker finishes unheard.
void name_resolver_reset();
// Workers that have not finished yet, heard or not (tests).
int name_resolver_running();
