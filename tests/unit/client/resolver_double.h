// A resolver double at the platform interface of name_resolver: answers what the test put in
// for each name (addresses, or a failure with its words), and holds every lookup until the
// test opens it, so a test decides when a slow name server answers without sleeping. Names
// it does not know fail as the real resolver's temporary failure. Any thread.
#pragma once

#include "client/name_resolver.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rd
{

struct Answer {
    std::vector<qel_address_t> addresses; // empty: the failure below
    int status = QEL_E_RESOLVE_AGAIN;
    std::string reason = "Temporary failure in name resolution";
};

// Installs the double (answers cleared, held closed or open); uninstall restores the real one
// after opening the hold, so that no worker is left waiting.
void install(bool open);
void uninstall();
void set_answer(const std::string &host, const Answer &answer);
// "127.0.0.1", "::1": a literal as the real resolver would give it.
qel_address_t address(const char *text);
void open();
// The names looked up so far, in order.
std::vector<std::string> asked();
// Waits (bounded by wall time) until n lookups were made / no worker runs.
bool asked_by_now(size_t n);
bool all_finished();

} // namespace rd
