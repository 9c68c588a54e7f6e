// The resolver double: a table of answers behind a gate.
#include "tests/unit/client/resolver_double.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace rd
{
namespace
{

// Replaces the lookup function of name_resolver with resolve, which notes the host, waits at the
// gate and then answers from the table. One mutex guards all the fields. Waiting on cv releases
// it, so a test can read the names, change answers or open the gate while lookups are held.
struct Double {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    std::map<std::string, Answer> answers;
    std::vector<std::string> asked;
} held;

int resolve(const char *host, qel_address_t *out, int max, char *reason, int reason_size)
{
    std::unique_lock<std::mutex> lock(held.m);
    held.asked.push_back(host);
    held.cv.wait(lock, [] { return held.open; });
    // The table is read after the gate opens, so an answer set during the hold still applies.
    Answer answer;
    auto found = held.answers.find(host);
    if (found != held.answers.end()) answer = found->second;
    if (answer.addresses.empty()) {
        snprintf(reason, (size_t)reason_size, "%s", answer.reason.c_str());
        return answer.status;
    }
    int n = 0;
    for (const qel_address_t &a : answer.addresses)
        if (n < max) out[n++] = a;
    return n;
}

template <typename Condition> bool wait_for(Condition done)
{
    // At least five seconds of one-millisecond sleeps before giving up; the condition is tested
    // before each.
    for (int i = 0; i < 5000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

void install(bool is_open)
{
    {
        std::lock_guard<std::mutex> lock(held.m);
        held.open = is_open;
        held.answers.clear();
        held.asked.clear();
    }
    name_resolver_set_function(resolve);
}

void uninstall()
{
    // The gate opens before the wait, since a held lookup could not finish. The real function
    // returns only after the workers have had time to end.
    open();
    all_finished();
    name_resolver_reset();
    name_resolver_set_function(nullptr);
}

void set_answer(const std::string &host, const Answer &answer)
{
    std::lock_guard<std::mutex> lock(held.m);
    held.answers[host] = answer;
}

qel_address_t address(const char *text)
{
    qel_address_t a = {};
    qel_address_parse(text, &a);
    return a;
}

void open()
{
    std::lock_guard<std::mutex> lock(held.m);
    held.open = true;
    held.cv.notify_all();
}

std::vector<std::string> asked()
{
    std::lock_guard<std::mutex> lock(held.m);
    return held.asked;
}

bool asked_by_now(size_t n)
{
    return wait_for([n] { return asked().size() >= n; });
}

bool all_finished()
{
    return wait_for([] { return name_resolver_running() == 0; });
}

} // namespace rd
