// Whether this machine has IPv6 on its loopback (a container may not), so that the IPv6 tests
// skip rather than fail there. Header only; any thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool ipv6_loopback_works()
{
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// At the top of a GoogleTest test or SetUp.
#define NEED_IPV6()                                                                                \
    if (!ipv6_loopback_works()) GTEST_SKIP() << "this machine has no IPv6 loopback"
