// osdep: sockets, options, resolution, clock and process id on POSIX.
#include "engine/osdep.h"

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

int last_os_error;
char error_text[64];

// Remembers errno of the failed call so that later log lines still name it.
void note_error()
{
    last_os_error = errno;
}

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

void report_endpoint(const sockaddr_in &sa, unsigned char *address, int32_t *length, uint16_t *port)
{
    memcpy(address, &sa.sin_addr.s_addr, 4);
    *length = 4;
    *port = ntohs(sa.sin_port);
}

} // namespace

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
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

const char *osdep_strerror(void)
{
    return strerror(last_os_error);
}

const char *osdep_error_text(void)
{
    snprintf(error_text, sizeof error_text, "errno:'%s' WSAGetLastError:%d",
             strerror(last_os_error), last_os_error);
    return error_text;
}

int osdep_socket(void)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        note_error();
        return util_fail(QEL_E_SOCKET);
    }
    qel_errno = 0;
    return sock;
}

int osdep_set_nonblock(int sock)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        note_error();
        qel_log_error("osdep.c: cannot ioctlsocket for FIONBIO\n");
        return util_fail(QEL_E_NONBLOCK);
    }
    qel_errno = 0;
    return 0;
}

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
    if (current >= OSDEP_SNDBUF_WANTED) {
        qel_log_verbose("qel_set_so_sndbuf: SO_SNDBUF is set %d. desired:%d\n", current,
                        OSDEP_SNDBUF_WANTED);
        return 0;
    }
    if (set_int_option(sock, SOL_SOCKET, SO_SNDBUF, OSDEP_SNDBUF_WANTED) < 0) {
        qel_log_verbose("qel_set_so_sndbuf: cannot setsockopt():%s\n", osdep_strerror());
        return -1;
    }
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

int osdep_resolve(const char *text, unsigned char address[4])
{
    if (text == nullptr) return util_fail(QEL_E_RESOLVE);
    in_addr_t quad = inet_addr(text);
    if (quad != INADDR_NONE) {
        memcpy(address, &quad, 4);
        qel_errno = 0;
        return 0;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) {
        qel_log_error("Fatal:1260 win32 fatal: gethostbyname() error:%s\n", text);
        return util_fail(QEL_E_RESOLVE);
    }
    const sockaddr_in *sa = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    memcpy(address, &sa->sin_addr.s_addr, 4);
    freeaddrinfo(found);
    qel_errno = 0;
    return 0;
}

int osdep_bind(int sock, const char *address, int port)
{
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
    int backlog =
        qel_settings.listen_backlog > 0 ? qel_settings.listen_backlog : OSDEP_LISTEN_BACKLOG;
    if (listen(sock, backlog) < 0) {
        note_error();
        return util_fail(QEL_E_LISTEN);
    }
    qel_errno = 0;
    return 0;
}

int osdep_connect(int sock, const char *host, int port, unsigned char *remote,
                  int32_t *remote_length, unsigned char *local, int32_t *local_length,
                  uint16_t *local_port)
{
    unsigned char resolved[4];
    int rc = osdep_resolve(host, resolved);
    if (rc < 0) return rc;
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    memcpy(&sa.sin_addr.s_addr, resolved, 4);
    if (connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        // In progress (non-blocking) and interrupted (the connect goes on by itself) both
        // finish later; the first writable poll tells.
        if (errno != EINPROGRESS && errno != EINTR) {
            note_error();
            return util_fail(QEL_E_CONNECT);
        }
    }
    memcpy(remote, resolved, 4);
    *remote_length = 4;
    if (osdep_local_address(sock, local, local_length, local_port) < 0)
        qel_log_verbose("Warning: getosockname() fail(connect):%d\n", last_os_error);
    qel_errno = 0;
    return 0;
}

int osdep_accept(int listen_sock, unsigned char *peer, int32_t *peer_length, uint16_t *peer_port,
                 unsigned char *local, int32_t *local_length, uint16_t *local_port, int listen_port)
{
    if (*peer_length < 4) return util_fail(QEL_E_SHORT);
    sockaddr_in sa;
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
    report_endpoint(sa, peer, peer_length, peer_port);
    osdep_local_address(sock, local, local_length, local_port);
    qel_errno = 0;
    return sock;
}

int osdep_local_address(int sock, unsigned char *address, int32_t *length, uint16_t *port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    socklen_t sa_length = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &sa_length) < 0) {
        note_error();
        qel_log_verbose("Warning: getsockname() fail: %d\n", last_os_error);
        *length = 0;
        *port = 0;
        return -1;
    }
    report_endpoint(sa, address, length, port);
    return 0;
}

int osdep_local_port(int sock)
{
    unsigned char address[OSDEP_ADDRESS_MAX];
    int32_t length = 0;
    uint16_t port = 0;
    if (osdep_local_address(sock, address, &length, &port) < 0) return util_fail(QEL_E_SOCKET);
    qel_errno = 0;
    return port;
}

int osdep_recv(int sock, void *buffer, int size, int *would_block)
{
    *would_block = 0;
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
    ssize_t sent = send(sock, bytes, (size_t)length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
        note_error();
        if (nothing_yet(last_os_error)) *would_block = 1;
        return -1;
    }
    return (int)sent;
}

void osdep_shutdown(int sock)
{
    if (sock >= 0) shutdown(sock, SHUT_RDWR);
}

void osdep_close(int sock)
{
    if (sock >= 0) close(sock);
}
