// osdep: the read and write select sets, kept on poll(2) with select's semantics: a set
// holds at most its capacity of distinct sockets, and a socket counts as ready only when
// it was in the set and the call reported it.
#include "engine/osdep.h"

#include "engine/util.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>

namespace
{

// One slot of a set's lookup table: which socket sits in which position of the set for
// the current generation. Stale generations count as empty, so clearing is O(1).
struct Slot {
    int sock;
    uint32_t generation;
    int position;
};

struct FdSet {
    int count;
    pollfd *fds;
    Slot *slots;
    uint32_t mask; // lookup table size - 1 (a power of two)
    uint32_t generation;
    short events;
    int result; // last select result
};

FdSet read_set;
FdSet write_set;
int set_capacity;
pollfd *both; // the two sets side by side, for a wait on either

uint32_t hash_sock(int sock)
{
    return (uint32_t)sock * 2654435761u;
}

// Position of sock in the set, or -1.
int find(const FdSet &set, int sock)
{
    for (uint32_t i = hash_sock(sock) & set.mask;; i = (i + 1) & set.mask) {
        const Slot &slot = set.slots[i];
        if (slot.generation != set.generation) return -1;
        if (slot.sock == sock) return slot.position;
    }
}

int add(FdSet &set, int sock)
{
    if (sock < 0 || set.count >= set_capacity) return 0;
    uint32_t i = hash_sock(sock) & set.mask;
    for (;; i = (i + 1) & set.mask) {
        Slot &slot = set.slots[i];
        if (slot.generation != set.generation) break;
        if (slot.sock == sock) return 0;
    }
    set.slots[i] = Slot{sock, set.generation, set.count};
    set.fds[set.count].fd = sock;
    set.fds[set.count].events = set.events;
    set.fds[set.count].revents = 0;
    set.count++;
    return 1;
}

void clear(FdSet &set)
{
    set.count = 0;
    set.result = 0;
    if (++set.generation == 0) { // wrapped: old slots could look current again
        memset(set.slots, 0, sizeof(Slot) * (set.mask + 1));
        set.generation = 1;
    }
}

int create(FdSet &set, int capacity, short events)
{
    uint32_t table = 1;
    while (table < (uint32_t)capacity * 2)
        table <<= 1;
    set.fds = static_cast<pollfd *>(qel_malloc(sizeof(pollfd) * (size_t)capacity));
    set.slots = static_cast<Slot *>(qel_malloc(sizeof(Slot) * table));
    if (set.fds == nullptr || set.slots == nullptr) {
        qel_free(set.fds);
        qel_free(set.slots);
        set.fds = nullptr;
        set.slots = nullptr;
        return QEL_E_NOMEM;
    }
    memset(set.slots, 0, sizeof(Slot) * table);
    set.mask = table - 1;
    set.generation = 1;
    set.count = 0;
    set.events = events;
    return 0;
}

int run(FdSet &set, long wait_usec)
{
    timespec ts;
    ts.tv_sec = wait_usec / 1000000;
    ts.tv_nsec = (wait_usec % 1000000) * 1000;
    int n = ppoll(set.fds, (nfds_t)set.count, &ts, nullptr);
    if (n < 0) {
        if (errno == EINTR) n = 0;
        for (int i = 0; i < set.count; i++)
            set.fds[i].revents = 0;
    }
    set.result = n;
    return n;
}

// Waits until a socket of either set is ready: only the wait, the read select follows
// without one and reports what is ready.
void wait_either(long wait_usec)
{
    int n = read_set.count + write_set.count;
    memcpy(both, read_set.fds, sizeof(pollfd) * (size_t)read_set.count);
    memcpy(both + read_set.count, write_set.fds, sizeof(pollfd) * (size_t)write_set.count);
    timespec ts;
    ts.tv_sec = wait_usec / 1000000;
    ts.tv_nsec = (wait_usec % 1000000) * 1000;
    ppoll(both, (nfds_t)n, &ts, nullptr);
}

// An error or hang-up wakes select for both reading and writing; the read or send that
// follows then reports it.
int is_ready(const FdSet &set, int sock, short ready_events)
{
    if (set.result <= 0) return 0;
    int position = find(set, sock);
    if (position < 0) return 0;
    return (set.fds[position].revents & (ready_events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

} // namespace

int osdep_fdsets_create(int capacity)
{
    if (capacity < 1) capacity = 1;
    if (read_set.fds != nullptr) return 0;
    if (create(read_set, capacity, POLLIN) < 0) return util_fail(QEL_E_NOMEM);
    both = static_cast<pollfd *>(qel_malloc(sizeof(pollfd) * (size_t)capacity * 2));
    if (both == nullptr || create(write_set, capacity, POLLOUT) < 0) {
        qel_free(both);
        both = nullptr;
        qel_free(read_set.fds);
        qel_free(read_set.slots);
        read_set.fds = nullptr;
        read_set.slots = nullptr;
        return util_fail(QEL_E_NOMEM);
    }
    set_capacity = capacity;
    qel_errno = 0;
    return 0;
}

int osdep_fdset_capacity(void)
{
    return set_capacity;
}

void osdep_fdset_clear(void)
{
    if (read_set.fds == nullptr) return;
    clear(read_set);
    clear(write_set);
}

int osdep_fdset_add_read(int sock)
{
    if (read_set.fds == nullptr) return 0;
    return add(read_set, sock);
}

int osdep_fdset_add_write(int sock)
{
    if (write_set.fds == nullptr) return 0;
    return add(write_set, sock);
}

int osdep_select_read(long wait_usec)
{
    if (read_set.fds == nullptr) return 0;
    if (wait_usec <= 0) return run(read_set, 0);
    if (write_set.count == 0) return run(read_set, wait_usec);
    wait_either(wait_usec);
    return run(read_set, 0);
}

int osdep_select_write(void)
{
    if (write_set.fds == nullptr) return 0;
    return run(write_set, 0);
}

int osdep_fdset_is_readable(int sock)
{
    if (read_set.fds == nullptr) return 0;
    return is_ready(read_set, sock, POLLIN);
}

int osdep_fdset_is_writable(int sock)
{
    if (write_set.fds == nullptr) return 0;
    return is_ready(write_set, sock, POLLOUT);
}
