// osdep_address: socket addresses of both families and the resolver, for the osdep files only
// (the rest of the engine sees qel_address_t and byte areas). The resolver runs on any
// thread; the rest on the heartbeat's.
#ifndef QEL_OSDEP_ADDRESS_H
#define QEL_OSDEP_ADDRESS_H

#include "engine/osdep.h"

#include <sys/socket.h>

// A socket address made from an address and a port: 0, or QEL_E_INVAL (length neither 4
// nor 16). Sets no qel_errno.
int osdep_sockaddr_make(const qel_address_t *address, int port, sockaddr_storage *out,
                        socklen_t *length);
// An endpoint of a socket address: the address area (4 or 16 bytes; an IPv6-mapped IPv4
// address as its 4 bytes), its length and the port. A family of neither kind gives length 0.
void osdep_sockaddr_read(const sockaddr_storage *sa, unsigned char *address, int32_t *length,
                         uint16_t *port);

#endif
