// cluster_events: libnats's external event loop, served by the server's tick.
#include "server/cluster_events.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{

const uint64_t RAISE_TAG = 0;
const uint64_t SOCKET_TAG = 1;

struct Events {
    int set_fd = -1, raise_fd = -1;
    natsConnection *connection = nullptr; // from the attach; destroyed on the server's thread
    int socket = -1;
    bool reading = false, writing = false, watched = false;
};

Events events;
pthread_mutex_t events_lock = PTHREAD_MUTEX_INITIALIZER;

// Under events_lock. A socket that wants nothing leaves the set: epoll reports a hang-up
// even without interest, and a loop that is not reading would wake for it without end.
void watch_socket(void)
{
    uint32_t mask = (events.reading ? EPOLLIN : 0u) | (events.writing ? EPOLLOUT : 0u);
    if (events.socket < 0) return;
    if (mask == 0) {
        if (events.watched) epoll_ctl(events.set_fd, EPOLL_CTL_DEL, events.socket, nullptr);
        events.watched = false;
        return;
    }
    struct epoll_event e = {};
    e.events = mask;
    e.data.u64 = SOCKET_TAG;
    if (epoll_ctl(events.set_fd, events.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, events.socket,
                  &e) == 0)
        events.watched = true;
}

// libnats threads and the server's: a new (or, after a reconnect, another) socket.
natsStatus attach(void **user, void *, natsConnection *nc, natsSock socket)
{
    pthread_mutex_lock(&events_lock);
    // The old socket may still be open; its number may be the new one's. Either way the set
    // starts again with the new socket alone.
    if (events.socket >= 0) epoll_ctl(events.set_fd, EPOLL_CTL_DEL, events.socket, nullptr);
    epoll_ctl(events.set_fd, EPOLL_CTL_DEL, socket, nullptr);
    events.watched = false;
    events.connection = nc;
    events.socket = socket;
    events.reading = true;
    events.writing = false;
    watch_socket();
    pthread_mutex_unlock(&events_lock);
    *user = &events;
    cluster_events_raise();
    return NATS_OK;
}

natsStatus want(bool Events::*interest, bool add)
{
    pthread_mutex_lock(&events_lock);
    events.*interest = add;
    watch_socket();
    pthread_mutex_unlock(&events_lock);
    return NATS_OK;
}

natsStatus want_read(void *, bool add)
{
    return want(&Events::reading, add);
}

natsStatus want_write(void *, bool add)
{
    return want(&Events::writing, add);
}

natsStatus detach(void *)
{
    pthread_mutex_lock(&events_lock);
    events.reading = events.writing = false;
    watch_socket();
    events.socket = -1;
    events.connection = nullptr;
    pthread_mutex_unlock(&events_lock);
    return NATS_OK;
}

} // namespace

int cluster_events_open(void)
{
    events.set_fd = epoll_create1(EPOLL_CLOEXEC);
    events.raise_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (events.set_fd < 0 || events.raise_fd < 0) return -1;
    struct epoll_event e = {};
    e.events = EPOLLIN;
    e.data.u64 = RAISE_TAG;
    return epoll_ctl(events.set_fd, EPOLL_CTL_ADD, events.raise_fd, &e);
}

natsStatus cluster_events_use(natsOptions *options)
{
    return natsOptions_SetEventLoop(options, &events, attach, want_read, want_write, detach);
}

int cluster_events_fd(void)
{
    return events.set_fd;
}

void cluster_events_raise(void)
{
    uint64_t one = 1;
    if (events.raise_fd >= 0 && write(events.raise_fd, &one, sizeof one) < 0) {
        // Only a full counter fails, and that one is raised already.
    }
}

void cluster_events_serve(void)
{
    if (events.set_fd < 0) return;
    struct epoll_event ready[2];
    int n = epoll_wait(events.set_fd, ready, 2, 0);
    uint32_t socket_events = 0;
    for (int i = 0; i < n; i++) {
        if (ready[i].data.u64 == SOCKET_TAG) socket_events |= ready[i].events;
        if (ready[i].data.u64 != RAISE_TAG) continue;
        uint64_t count = 0;
        if (read(events.raise_fd, &count, sizeof count) < 0) {
            // Lowered already: nothing to clear.
        }
    }
    pthread_mutex_lock(&events_lock);
    natsConnection *nc = events.connection;
    pthread_mutex_unlock(&events_lock);
    if (nc == nullptr) return;
    if (socket_events & (EPOLLIN | EPOLLHUP | EPOLLERR)) natsConnection_ProcessReadEvent(nc);
    if (socket_events & EPOLLOUT) natsConnection_ProcessWriteEvent(nc);
}

void cluster_events_write_now(void)
{
    pthread_mutex_lock(&events_lock);
    natsConnection *nc = events.writing ? events.connection : nullptr;
    pthread_mutex_unlock(&events_lock);
    if (nc != nullptr) natsConnection_ProcessWriteEvent(nc);
}

void cluster_events_close(void)
{
    if (events.set_fd >= 0) close(events.set_fd);
    if (events.raise_fd >= 0) close(events.raise_fd);
    events = Events{};
}
