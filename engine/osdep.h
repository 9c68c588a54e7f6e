// osdep: the engine's only contact with the operating system: sockets, socket options,
// name resolution, the two select sets, the clock and the process id. Only this module
// looks at errno; would-block, in-progress and interrupted become "nothing yet" here.
// Called only from the thread that runs qel_heartbeat.
#ifndef QEL_OSDEP_H
#define QEL_OSDEP_H

#include "engine/include/qel.h"

#include <stddef.h>
#include <stdint.h>

#define OSDEP_ADDRESS_MAX     16 // bytes of an endpoint address area
#define OSDEP_LISTEN_BACKLOG  5
#define OSDEP_SNDBUF_WANTED   32768
#define OSDEP_SNDLOWAT_WANTED 16384

// Socket library start-up: nothing to start on POSIX; returns 0.
int osdep_winsock_start(void);
int osdep_getpid(void);
// The current UTC time: whole seconds and the millisecond field.
void osdep_time_now(int64_t *seconds, int *milliseconds);
// Milliseconds since the system started (monotonic).
uint32_t osdep_uptime_ms(void);

// A stream socket (close-on-exec) of the address's family (IPv6 for length 16), or
// QEL_E_SOCKET (also where the machine has no IPv6).
int osdep_socket_for(const qel_address_t *address);
// The listening socket for a bind address text: IPv6 for an IPv6 literal (IPv6 only) and for
// "*" (both families, IPv4 alone where the machine has no IPv6), IPv4 otherwise. The socket,
// or QEL_E_SOCKET (QEL_E_SOCKOPT when both families cannot be had on one socket).
int osdep_listen_socket(const char *address);
// 0, or QEL_E_NONBLOCK with its error line.
int osdep_set_nonblock(int sock);
int osdep_set_reuseaddr(int sock);      // 0 or QEL_E_SOCKOPT
int qel_socket_set_keepalive(int sock); // 0 or QEL_E_SOCKOPT
int osdep_set_nodelay(int sock);        // 0 or QEL_E_SOCKOPT
// Raise SO_SNDBUF / set SO_SNDLOWAT: 0 or -1 after their log lines; qel_errno unchanged.
int qel_set_so_sndbuf(int sock);
int osdep_set_sndlowat(int sock);

// Dotted quad first, then a name lookup (IPv4). Writes 4 bytes in network order.
// 0, or QEL_E_RESOLVE / QEL_E_RESOLVE_AGAIN with Fatal 1260 (osdep_address.cpp).
int osdep_resolve(const char *text, unsigned char address[4]);
// The address of a connect by host text: an IPv6 literal as it is, else as osdep_resolve.
int osdep_resolve_connect(const char *host, qel_address_t *out);
// Binds to the address text (null: any of the socket's family; "*": any) and port, by the
// socket's family (osdep_listen_socket). 0 or QEL_E_BIND (also when the address does not
// resolve: never silently the any-address).
int osdep_bind(int sock, const char *address, int port);
// listen() with the backlog of qel_settings (5 when not above 0): 0 or QEL_E_LISTEN.
int osdep_listen(int sock);
// Starts a connect to the address (in progress counts as success). 0 or QEL_E_CONNECT
// (osdep_strerror says why); the socket stays open either way.
int osdep_connect(int sock, const qel_address_t *address, int port, unsigned char *remote,
                  int32_t *remote_length, unsigned char *local, int32_t *local_length,
                  uint16_t *local_port);
// The accepted socket (close-on-exec), a negative value when nothing was there yet, or
// QEL_E_SHORT (peer area too small for the peer's address), QEL_E_ACCEPT (Warning 4101).
// Addresses are reported as osdep_sockaddr_read does: 4 bytes for an IPv4 peer also when it
// came to a listener of both families.
int osdep_accept(int listen_sock, unsigned char *peer, int32_t *peer_length, uint16_t *peer_port,
                 unsigned char *local, int32_t *local_length, uint16_t *local_port,
                 int listen_port);
// How a non-blocking connect ended, once its socket is ready: 0 when it was made, else the
// system's error number (SO_ERROR: ECONNREFUSED, EHOSTUNREACH, ETIMEDOUT...), which also
// becomes the text of osdep_strerror and qel_os_error_text.
int osdep_connect_error(int sock);
// The system's error number of the last failed call of this module.
int osdep_last_error(void);
// The runtime library's text for an error number.
const char *osdep_error_words(int err);
// getsockname: 0, or -1 with length 0 and port 0.
int osdep_local_address(int sock, unsigned char *address, int32_t *length, uint16_t *port);
// The bound port of a socket, or QEL_E_SOCKET.
int osdep_local_port(int sock);

// One non-blocking receive / send (send never raises SIGPIPE). Returns the count
// (receive: 0 = orderly close), or -1 on failure; *would_block is 1 when nothing could
// move yet (would block, interrupted), and then the result is -1 but means no failure.
int osdep_recv(int sock, void *buffer, int size, int *would_block);
int osdep_send(int sock, const void *bytes, int length, int *would_block);
void osdep_shutdown(int sock);
void osdep_close(int sock);

// "errno:'%s' WSAGetLastError:%d" for the last failed system call of this module; one
// shared buffer, overwritten by each call.
const char *osdep_error_text(void);
// The runtime library's text for the last failed system call of this module.
const char *osdep_strerror(void);

// The read and write select sets: each holds up to the capacity given at start-up;
// adding a socket already present, or to a full set, does nothing (the add returns 0
// then, 1 when added). Allocated once; QEL_E_NOMEM when that fails.
int osdep_fdsets_create(int capacity);
int osdep_fdset_capacity(void);
void osdep_fdset_clear(void);
int osdep_fdset_add_read(int sock);
int osdep_fdset_add_write(int sock);
// Select on the read set (waiting up to wait_usec) / the write set (no wait). Returns the
// number of ready sockets, 0 when interrupted, negative on failure. The read select's wait
// also ends when a socket of the write set gets room, so output waiting for a peer that
// reads slowly neither spins nor waits out the whole time.
int osdep_select_read(long wait_usec);
int osdep_select_write(void);
// Membership after the select: the socket was in the set and is ready.
int osdep_fdset_is_readable(int sock);
int osdep_fdset_is_writable(int sock);

// The epoll readiness set (level-triggered). Wants are OSDEP_WANT_READ | OSDEP_WANT_WRITE.
#define OSDEP_WANT_READ  1
#define OSDEP_WANT_WRITE 2
// Made once with room for max_events reports per wait: 0 or QEL_E_NOMEM.
int osdep_epoll_create(int max_events);
int osdep_epoll_ready(void); // 1 once created
// Moves a socket from old_wants to new_wants (0: not in the set): 0, or -1 when refused.
int osdep_epoll_watch(int sock, int old_wants, int new_wants, uint64_t tag);
// Waits up to wait_usec (0: not at all) for ready sockets; their number (0 on interrupt).
int osdep_epoll_wait(long wait_usec);
// Report i of the last wait: the socket's tag, and whether it counts as readable or
// writable (an error or hang-up counts as both; the caller keeps only what it asked for).
int osdep_epoll_event(int i, uint64_t *tag, int *readable, int *writable);

// Memory of the large pools (osdep_memory.cpp). A zeroed block whose pages are taken from
// the system only when first written (free it with free()), or null.
void *osdep_zeroed_block(size_t size);
size_t osdep_page_size(void);
// Gives the whole pages inside [start, start + length) back to the system; they read as
// zeroes when next used. Only for memory of osdep_zeroed_block.
void osdep_release_pages(void *start, size_t length);

#endif
