// osdep: sockets, options, resolution, clock and process id on POSIX.
#include "engine/osdep.h"

#include "engine/osdep_address.h"

#include "engine/util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

// Successful calls leave this as it is, so it has meaning only after a failure. Where a step fails
// without a system call, the code sets a fitting errno value by hand.
int last_os_error;
// The area osdep_error_text returns; its next call overwrites the text.
char error_text[64];

// Remembers errno of the failed call so that later log lines still name it.
void note_error()
{
    last_os_error = errno;
}

// EINTR counts as well: a call broken off by a signal moved no data and can simply be tried again,
// like one that would have blocked.
bool nothing_yet(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

int set_int_option(int sock, int level, int name, int value)
{
    if (setsockopt(sock, level, name, &value, sizeof value) < 0) {
        note_error();
        return -1;
    }
    return 0;
}

int get_int_option(int sock, int level, int name, int *value)
{
    socklen_t length = sizeof *value;
    if (getsockopt(sock, level, name, value, &length) < 0) {
        note_error();
        return -1;
    }
    return 0;
}

// SOCK_CLOEXEC sets the flag as the socket is created, leaving no moment in which a fork and exec
// could inherit the descriptor.
int stream_socket(int family)
{
    int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        note_error();
        return util_fail(QEL_E_SOCKET);
    }
    qel_errno = 0;
    return sock;
}

// Asks the kernel for the family, so callers need not remember which kind osdep_listen_socket
// made. If the query fails, the socket is treated as IPv4.
int socket_family(int sock)
{
    int family = AF_INET;
    if (get_int_option(sock, SOL_SOCKET, SO_DOMAIN, &family) < 0) return AF_INET;
    return family;
}

// The IPv6 any-address or literal of a bind address text; false when it is neither.
bool ipv6_bind_address(const char *address, in6_addr *out)
{
    if (address == nullptr || strcmp(address, "*") == 0) {
        *out = in6addr_any;
        return true;
    }
    qel_address_t parsed;
    // A literal of any other length, such as an IPv4 one, is turned down here, and bind_ipv6 then
    // fails instead of falling back to the any-address.
    if (qel_address_parse(address, &parsed) != 0 || parsed.length != 16) return false;
    memcpy(out, parsed.bytes, 16);
    return true;
}

int bind_ipv6(int sock, const char *address, int port)
{
    sockaddr_in6 sa;
    memset(&sa, 0, sizeof sa);
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons((uint16_t)port);
    if (!ipv6_bind_address(address, &sa.sin6_addr)) {
        // No system call has failed at this point, so errno would name something unrelated.
        last_os_error = EADDRNOTAVAIL;
        return util_fail(QEL_E_BIND);
    }
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        note_error();
        return util_fail(QEL_E_BIND);
    }
    qel_errno = 0;
    return 0;
}

} // namespace

// POSIX sockets need no start-up call, so this just reports success.
int osdep_winsock_start(void)
{
    qel_errno = 0;
    return 0;
}

int osdep_getpid(void)
{
    return (int)getpid();
}

void osdep_time_now(int64_t *seconds, int *milliseconds)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = (int64_t)ts.tv_sec;
    *milliseconds = (int)(ts.tv_nsec / 1000000);
}

uint32_t osdep_uptime_ms(void)
{
    timespec ts;
    // The monotonic clock does not jump when the wall clock is set, unlike CLOCK_REALTIME in
    // osdep_time_now.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and then cut to 32, so the value wraps to 0 after 2^32 ms, about 49.7
    // days. Unsigned subtraction of two readings still gives the right distance across one wrap.
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

const char *osdep_strerror(void)
{
    return strerror(last_os_error);
}

const char *qel_os_error_text(void)
{
    return strerror(last_os_error);
}

const char *osdep_error_text(void)
{
    // snprintf cuts at 63 characters, so a long system message can push the number off the end.
    snprintf(error_text, sizeof error_text, "errno:'%s' WSAGetLastError:%d",
             strerror(last_os_error), last_os_error);
    return error_text;
}

int osdep_socket_for(const qel_address_t *address)
{
    return stream_socket(address->length == 16 ? AF_INET6 : AF_INET);
}

// The address text decides the family: "*" asks for one IPv6 socket that also takes IPv4, an IPv6
// literal for IPv6 alone, and null, a name or a dotted address for IPv4. osdep_bind reads the
// family back from the socket, so both should get the same text.
int osdep_listen_socket(const char *address)
{
    bool both = address != nullptr && strcmp(address, "*") == 0;
    bool ipv6 = both;
    qel_address_t parsed;
    // Host names and dotted addresses have no colon and skip the parser. A text with a colon that
    // does not parse leaves ipv6 false and gets an IPv4 socket.
    if (!both && address != nullptr && strchr(address, ':') != nullptr)
        ipv6 = qel_address_parse(address, &parsed) == 0 && parsed.length == 16;
    if (!ipv6) return stream_socket(AF_INET);
    int sock = stream_socket(AF_INET6);
    if (sock < 0) {
        // Only "*" may fall back to IPv4; an explicit IPv6 literal has to fail. The test can read
        // last_os_error because stream_socket noted it just before.
        if (!both || (last_os_error != EAFNOSUPPORT && last_os_error != EPROTONOSUPPORT))
            return sock;
        return stream_socket(AF_INET); // no IPv6 here: every IPv4 interface is what is left
    }
    // Both families on one socket, or IPv6 alone, whatever the system's default says.
    if (set_int_option(sock, IPPROTO_IPV6, IPV6_V6ONLY, both ? 0 : 1) < 0) {
        // set_int_option has already saved errno, so close() cannot change the reason that gets
        // reported.
        close(sock);
        return util_fail(QEL_E_SOCKOPT);
    }
    return sock;
}

int osdep_set_nonblock(int sock)
{
    int flags = fcntl(sock, F_GETFL, 0);
    // The flags are read first and O_NONBLOCK is added to them, because F_SETFL replaces the whole
    // set.
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        note_error();
        qel_log_error("osdep.c: cannot ioctlsocket for FIONBIO\n");
        return util_fail(QEL_E_NONBLOCK);
    }
    qel_errno = 0;
    return 0;
}

// Set before bind, this lets a restarted server take its port again while old connections are
// still in TIME_WAIT.
int osdep_set_reuseaddr(int sock)
{
    if (set_int_option(sock, SOL_SOCKET, SO_REUSEADDR, 1) < 0) return util_fail(QEL_E_SOCKOPT);
    qel_errno = 0;
    return 0;
}

int qel_socket_set_keepalive(int sock)
{
    if (set_int_option(sock, SOL_SOCKET, SO_KEEPALIVE, 1) < 0) return util_fail(QEL_E_SOCKOPT);
    qel_errno = 0;
    return 0;
}

// Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
// acknowledged.
int osdep_set_nodelay(int sock)
{
    if (set_int_option(sock, IPPROTO_TCP, TCP_NODELAY, 1) < 0) return util_fail(QEL_E_SOCKOPT);
    qel_errno = 0;
    return 0;
}

int qel_set_so_sndbuf(int sock)
{
    int current = 0;
    if (get_int_option(sock, SOL_SOCKET, SO_SNDBUF, &current) < 0) {
        qel_log_error("qel_set_so_sndbuf: cannot getsockopt():%s\n", osdep_strerror());
        return -1;
    }
    // A buffer that is already large enough is left alone, so this function does not shrink one.
    if (current >= OSDEP_SNDBUF_WANTED) {
        qel_log_verbose("qel_set_so_sndbuf: SO_SNDBUF is set %d. desired:%d\n", current,
                        OSDEP_SNDBUF_WANTED);
        return 0;
    }
    if (set_int_option(sock, SOL_SOCKET, SO_SNDBUF, OSDEP_SNDBUF_WANTED) < 0) {
        qel_log_verbose("qel_set_so_sndbuf: cannot setsockopt():%s\n", osdep_strerror());
        return -1;
    }
    // Read back because setsockopt can succeed and still grant less: Linux silently caps the
    // request at a system limit. The value found here decides the result.
    if (get_int_option(sock, SOL_SOCKET, SO_SNDBUF, &current) < 0) {
        qel_log_error("qel_set_so_sndbuf: cannot getsockopt():%s\n", osdep_strerror());
        return -1;
    }
    if (current < OSDEP_SNDBUF_WANTED) {
        qel_log_error("qel_set_so_sndbuf: cannot set SO_SNDBUF to %d ( now %d )\n",
                      OSDEP_SNDBUF_WANTED, current);
        return -1;
    }
    qel_log_verbose("qel_set_so_sndbuf: SO_SNDBUF is set %d. desired:%d\n", current,
                    OSDEP_SNDBUF_WANTED);
    return 0;
}

// Linux does not let SO_SNDLOWAT be changed and fails the call, so there this returns -1 with only
// a verbose line.
int osdep_set_sndlowat(int sock)
{
    if (set_int_option(sock, SOL_SOCKET, SO_SNDLOWAT, OSDEP_SNDLOWAT_WANTED) < 0) {
        qel_log_verbose("cannot setsockopt(SO_SNDLOWAT):%s\n", osdep_strerror());
        return -1;
    }
    int current = 0;
    if (get_int_option(sock, SOL_SOCKET, SO_SNDLOWAT, &current) < 0) {
        qel_log_error("cannot getsockopt(SO_SNDLOWAT):%s\n", osdep_strerror());
        return -1;
    }
    if (current < OSDEP_SNDLOWAT_WANTED) {
        qel_log_error("cannot set SO_SNDLOWAT to %d\n", OSDEP_SNDLOWAT_WANTED);
        return -1;
    }
    return 0;
}

int osdep_bind(int sock, const char *address, int port)
{
    if (socket_family(sock) == AF_INET6) return bind_ipv6(sock, address, port);
    // "*" arrives here on an IPv4 socket when osdep_listen_socket found no IPv6; like null, it
    // means every interface.
    if (address != nullptr && strcmp(address, "*") == 0) address = nullptr;
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    unsigned char resolved[4];
    if (address != nullptr) {
        // A server asked to listen on one address must not end up listening on all of
        // them because the name did not resolve.
        // No system call failed here, so name the reason bind would have given rather than
        // leave an unrelated earlier errno in the Fatal line that follows.
        if (osdep_resolve(address, resolved) < 0) {
            last_os_error = EADDRNOTAVAIL;
            return util_fail(QEL_E_BIND);
        }
        // Copied without htonl, so the four bytes must already be in network order.
        memcpy(&sa.sin_addr.s_addr, resolved, 4);
    }
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        note_error();
        return util_fail(QEL_E_BIND);
    }
    qel_errno = 0;
    return 0;
}

int osdep_listen(int sock)
{
    // A setting of zero or less selects the built-in default.
    int backlog =
        qel_settings.listen_backlog > 0 ? qel_settings.listen_backlog : OSDEP_LISTEN_BACKLOG;
    if (listen(sock, backlog) < 0) {
        note_error();
        return util_fail(QEL_E_LISTEN);
    }
    qel_errno = 0;
    return 0;
}

// Starts the connection and returns 0 even while it is still in progress; osdep_connect_error
// gives the outcome once the socket is writable. The remote area must hold address->length bytes.
int osdep_connect(int sock, const qel_address_t *address, int port, unsigned char *remote,
                  int32_t *remote_length, unsigned char *local, int32_t *local_length,
                  uint16_t *local_port)
{
    sockaddr_storage sa;
    socklen_t sa_length = 0;
    if (osdep_sockaddr_make(address, port, &sa, &sa_length) < 0) {
        last_os_error = EAFNOSUPPORT;
        return util_fail(QEL_E_CONNECT);
    }
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sa_length) < 0) {
        // In progress (non-blocking) and interrupted (the connect goes on by itself) both
        // finish later; the first writable poll tells.
        if (errno != EINPROGRESS && errno != EINTR) {
            note_error();
            return util_fail(QEL_E_CONNECT);
        }
    }
    memcpy(remote, address->bytes, (size_t)address->length);
    *remote_length = address->length;
    // A failure here is only logged: the local length and port are then 0 and the connection goes
    // on.
    if (osdep_local_address(sock, local, local_length, local_port) < 0)
        qel_log_verbose("Warning: getosockname() fail(connect):%d\n", last_os_error);
    qel_errno = 0;
    return 0;
}

// On entry *peer_length is the room in peer, on success the length written. A return of -1 with
// qel_errno 0 means there was nothing to accept; real failures go through util_fail.
int osdep_accept(int listen_sock, unsigned char *peer, int32_t *peer_length, uint16_t *peer_port,
                 unsigned char *local, int32_t *local_length, uint16_t *local_port, int listen_port)
{
    if (*peer_length < 4) return util_fail(QEL_E_SHORT);
    sockaddr_storage sa;
    memset(&sa, 0, sizeof sa);
    socklen_t length = sizeof sa;
    int sock = accept4(listen_sock, reinterpret_cast<sockaddr *>(&sa), &length, SOCK_CLOEXEC);
    if (sock < 0) {
        note_error();
        // A peer that gave up before we took it is nothing to accept, not a failure.
        if (!nothing_yet(last_os_error) && last_os_error != ECONNABORTED) {
            qel_log_verbose("Warning:4101 tcp: accept() error. os_err:%s port:%d\n",
                            osdep_strerror(), listen_port);
            return util_fail(QEL_E_ACCEPT);
        }
        qel_errno = 0;
        return -1;
    }
    unsigned char address[OSDEP_ADDRESS_MAX];
    int32_t address_length = 0;
    osdep_sockaddr_read(&sa, address, &address_length, peer_port);
    if (address_length > *peer_length) {
        // The connection is already accepted, so it must be closed or the descriptor would leak.
        // This happens, for example, when a 16-byte IPv6 peer meets room for 4.
        close(sock);
        return util_fail(QEL_E_SHORT);
    }
    memcpy(peer, address, (size_t)address_length);
    *peer_length = address_length;
    // The result is ignored on purpose of the flow: on failure the local length and port are 0,
    // and the accepted socket is still returned.
    osdep_local_address(sock, local, local_length, local_port);
    qel_errno = 0;
    return sock;
}

// Reading SO_ERROR also clears it in the kernel, so a second call can return 0 for the same
// failure; last_os_error keeps the value. If the query itself fails, that error is returned
// instead.
int osdep_connect_error(int sock)
{
    int err = 0;
    if (get_int_option(sock, SOL_SOCKET, SO_ERROR, &err) < 0) return last_os_error;
    if (err != 0) last_os_error = err;
    return err;
}

int osdep_last_error(void)
{
    return last_os_error;
}

const char *osdep_error_words(int err)
{
    return strerror(err);
}

int osdep_local_address(int sock, unsigned char *address, int32_t *length, uint16_t *port)
{
    sockaddr_storage sa;
    memset(&sa, 0, sizeof sa);
    socklen_t sa_length = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &sa_length) < 0) {
        note_error();
        qel_log_verbose("Warning: getsockname() fail: %d\n", last_os_error);
        *length = 0;
        *port = 0;
        return -1;
    }
    osdep_sockaddr_read(&sa, address, length, port);
    return 0;
}

// Useful after binding to port 0, where the system picks the port.
int osdep_local_port(int sock)
{
    unsigned char address[OSDEP_ADDRESS_MAX];
    int32_t length = 0;
    uint16_t port = 0;
    if (osdep_local_address(sock, address, &length, &port) < 0) return util_fail(QEL_E_SOCKET);
    qel_errno = 0;
    return port;
}

// For a size above 0, a return of 0 means the peer closed its sending side. On -1, *would_block
// separates "try again later" (1) from a real error (0).
int osdep_recv(int sock, void *buffer, int size, int *would_block)
{
    *would_block = 0;
    // MSG_DONTWAIT keeps this one call from waiting even if the socket itself is in blocking mode.
    ssize_t got = recv(sock, buffer, (size_t)size, MSG_DONTWAIT);
    if (got < 0) {
        note_error();
        if (nothing_yet(last_os_error)) *would_block = 1;
        return -1;
    }
    return (int)got;
}

int osdep_send(int sock, const void *bytes, int length, int *would_block)
{
    *would_block = 0;
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process. The count may be below length, and the caller must then send the rest.
    ssize_t sent = send(sock, bytes, (size_t)length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        note_error();
        if (nothing_yet(last_os_error)) *would_block = 1;
        return -1;
    }
    return (int)sent;
}

// Ends both directions but keeps the descriptor; osdep_close must still release it.
void osdep_shutdown(int sock)
{
    if (sock >= 0) shutdown(sock, SHUT_RDWR);
}

// The caller's copy of the number is not reset. The kernel hands out closed numbers again, so a
// second close could hit another socket.
void osdep_close(int sock)
{
    if (sock >= 0) close(sock);
}
