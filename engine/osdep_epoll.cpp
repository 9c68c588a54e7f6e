// osdep: the readiness set kept in epoll, level-triggered, so that a socket counts as
// readable or writable exactly when the two select sets would report it; the cost of a
// wait follows the sockets that are ready, not the sockets that are watched. Each socket
// carries a 64-bit tag chosen by the caller.
#include "engine/osdep.h"

#include "engine/util.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace
{

int epoll_fd = -1;
epoll_event *events;
int event_capacity;
int event_count;

uint32_t mask_of(int wants)
{
    uint32_t mask = 0;
    if (wants & OSDEP_WANT_READ) mask |= EPOLLIN;
    if (wants & OSDEP_WANT_WRITE) mask |= EPOLLOUT;
    return mask;
}

} // namespace

int osdep_epoll_create(int max_events)
{
    if (epoll_fd >= 0) return 0;
    if (max_events < 1) max_events = 1;
    events = static_cast<epoll_event *>(qel_malloc(sizeof(epoll_event) * (size_t)max_events));
    if (events == nullptr) return util_fail(QEL_E_NOMEM);
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) {
        qel_free(events);
        events = nullptr;
        return util_fail(QEL_E_NOMEM);
    }
    event_capacity = max_events;
    qel_errno = 0;
    return 0;
}

int osdep_epoll_ready(void)
{
    return epoll_fd >= 0;
}

// A socket watched for nothing leaves the set: epoll reports hang-ups and errors even
// without interest, and a socket that select would not look at must not wake the wait.
int osdep_epoll_watch(int sock, int old_wants, int new_wants, uint64_t tag)
{
    if (epoll_fd < 0 || sock < 0 || old_wants == new_wants) return 0;
    epoll_event ev;
    ev.events = mask_of(new_wants);
    ev.data.u64 = tag;
    int op = old_wants == 0 ? EPOLL_CTL_ADD : new_wants == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    if (epoll_ctl(epoll_fd, op, sock, &ev) == 0) return 0;
    if (op == EPOLL_CTL_MOD && errno == ENOENT)
        op = EPOLL_CTL_ADD; // a new socket, same number
    else if (op == EPOLL_CTL_ADD && errno == EEXIST)
        op = EPOLL_CTL_MOD;
    else
        return -1;
    return epoll_ctl(epoll_fd, op, sock, &ev) == 0 ? 0 : -1;
}

int osdep_epoll_wait(long wait_usec)
{
    event_count = 0;
    if (epoll_fd < 0) return 0;
    int timeout_ms = 0;
    if (wait_usec > 0) timeout_ms = (int)((wait_usec + 999) / 1000);
    int n = epoll_wait(epoll_fd, events, event_capacity, timeout_ms);
    if (n < 0) n = 0; // interrupted (or a bad set): nothing ready this time
    event_count = n;
    return n;
}

int osdep_epoll_event(int i, uint64_t *tag, int *readable, int *writable)
{
    if (i < 0 || i >= event_count) return -1;
    uint32_t got = events[i].events;
    *tag = events[i].data.u64;
    uint32_t broken = EPOLLERR | EPOLLHUP;
    *readable = (got & (EPOLLIN | broken)) != 0;
    *writable = (got & (EPOLLOUT | broken)) != 0;
    return 0;
}
