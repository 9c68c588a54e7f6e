// cluster_events: the NATS connection's socket read and written on the server's own thread.
// libnats then starts no reader thread: what arrives is parsed inside cluster_events_serve,
// called from the server's tick, into the connection's subscriptions, where the tick takes it
// at once. A text for a user here so crosses no thread on its way from NATS to the peer.
//
// The socket sits in an epoll set of its own, beside an eventfd that libnats's remaining
// threads (its timers and reconnects) raise; the set's descriptor is what the server's loop
// watches (qel_set_wake_fd): it is readable while the socket has bytes, while libnats has
// bytes to write and the socket takes them, and after a raise. libnats attaches a new
// socket from its reconnect thread and asks for writability from its timer thread, so the
// callbacks only change the set, under a lock.
#ifndef PARVELA_CLUSTER_EVENTS_H
#define PARVELA_CLUSTER_EVENTS_H

#include <nats/nats.h>

// Makes the set and the eventfd; 0, or -1 with errno set.
int cluster_events_open(void);
// Tells libnats to leave the connection's socket to this module (before the connect).
natsStatus cluster_events_use(natsOptions *options);
// The set's descriptor for the server's loop to watch; -1 when not open.
int cluster_events_fd(void);
// Ends the next wait of the server's loop; any thread.
void cluster_events_raise(void);
// Server thread: reads and writes what the socket is ready for, and clears a raise.
void cluster_events_serve(void);
// Server thread: writes what libnats holds now, when the socket takes it, instead of in the
// next serve (for a text, whose sender waits for it).
void cluster_events_write_now(void);
// Server thread, after the connection is destroyed.
void cluster_events_close(void);

#endif
