// osdep_address: addresses of both families, their texts, and the resolver.
#include "engine/osdep_address.h"

#include "engine/util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

// Converts between qel_address_t, system socket addresses and text, and turns host names into
// addresses. The name lookups all pass through lookup, which walks the getaddrinfo results, reads
// each one with osdep_sockaddr_read and keeps the distinct ones in resolver order. An address's
// length, 4 or 16, tells its family everywhere here, and 0 means that there is none. qel_resolve
// hands back its status without touching qel_errno, while the parse, text and osdep_resolve calls
// set qel_errno to 0 on success.
static_assert(OSDEP_ADDRESS_MAX == QEL_ADDRESS_MAX, "an endpoint area holds any address");

namespace
{

const unsigned char ipv4_mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Cuts the text to size - 1 characters; a caller that wants no reason passes null and the copy is
// skipped.
void reason_copy(char *reason, int size, const char *text)
{
    if (reason != nullptr && size > 0) snprintf(reason, (size_t)size, "%s", text);
}

// The resolver's words for its failure; strerror_r for a system error (any thread).
void reason_of(int gai_error, int saved_errno, char *reason, int size)
{
    if (reason == nullptr || size <= 0) return;
    if (gai_error == EAI_SYSTEM) {
        char text[128];
        // This is the form of strerror_r that returns a pointer: the words may lie in the local
        // buffer or in a fixed string, so the returned pointer is used and not the buffer.
        const char *said = strerror_r(saved_errno, text, sizeof text);
        reason_copy(reason, size, said);
        return;
    }
    reason_copy(reason, size, gai_strerror(gai_error));
}

// Only a definite "no such name" or "no address" is final; every other failure may pass.
int resolve_status(int gai_error)
{
    switch (gai_error) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    // These three blame the request itself, so repeating it unchanged would fail the same way.
    // Failures such as EAI_AGAIN, EAI_MEMORY and EAI_SYSTEM reach the default and are reported as
    // worth another try.
    case EAI_SERVICE:
    case EAI_FAMILY:
    case EAI_BADFLAGS: return QEL_E_RESOLVE;
    default: return QEL_E_RESOLVE_AGAIN;
    }
}

void address_from(const sockaddr_storage *sa, qel_address_t *out)
{
    // An IPv4 result fills only 4 of the bytes, so clearing first leaves the rest and the scope at
    // zero.
    memset(out, 0, sizeof *out);
    uint16_t port = 0;
    osdep_sockaddr_read(sa, out->bytes, &out->length, &port);
    if (sa->ss_family == AF_INET6)
        out->scope_id = reinterpret_cast<const sockaddr_in6 *>(sa)->sin6_scope_id;
}

bool already_listed(const qel_address_t *list, int count, const qel_address_t &a)
{
    // The scope is part of the identity: fe80::1 on interface 2 and fe80::1 on interface 3 are
    // different endpoints and both stay listed.
    for (int i = 0; i < count; i++)
        if (list[i].length == a.length && list[i].scope_id == a.scope_id &&
            memcmp(list[i].bytes, a.bytes, (size_t)a.length) == 0)
            return true;
    return false;
}

// getaddrinfo into the list, each address once. Count, or the status (reason filled).
int lookup(const char *host, int family, int flags, qel_address_t *out, int max, char *reason,
           int reason_size)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    // Without a socket type getaddrinfo may return the same address once per type, and the repeats
    // would only be thrown away below.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &found);
    // errno is meaningful only for EAI_SYSTEM and must be taken before another library call can
    // change it.
    int saved_errno = errno;
    if (rc != 0 || found == nullptr) {
        if (rc == 0) rc = EAI_NONAME;
        reason_of(rc, saved_errno, reason, reason_size);
        return resolve_status(rc);
    }
    int count = 0;
    for (const addrinfo *a = found; a != nullptr && count < max; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage sa;
        // The entry may be shorter than sockaddr_storage, so the tail is zeroed; entries longer
        // than it were passed over above because the copy would overrun.
        memset(&sa, 0, sizeof sa);
        memcpy(&sa, a->ai_addr, a->ai_addrlen);
        qel_address_t one;
        address_from(&sa, &one);
        if (one.length != 0 && !already_listed(out, count, one)) out[count++] = one;
    }
    freeaddrinfo(found);
    if (count == 0) {
        reason_copy(reason, reason_size, gai_strerror(EAI_NONAME));
        return QEL_E_RESOLVE;
    }
    return count;
}

} // namespace

int osdep_sockaddr_make(const qel_address_t *address, int port, sockaddr_storage *out,
                        socklen_t *length)
{
    memset(out, 0, sizeof *out);
    if (address->length == 4) {
        sockaddr_in *sa = reinterpret_cast<sockaddr_in *>(out);
        sa->sin_family = AF_INET;
        sa->sin_port = htons((uint16_t)port);
        memcpy(&sa->sin_addr.s_addr, address->bytes, 4);
        *length = sizeof *sa;
        return 0;
    }
    if (address->length == 16) {
        sockaddr_in6 *sa = reinterpret_cast<sockaddr_in6 *>(out);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons((uint16_t)port);
        memcpy(&sa->sin6_addr, address->bytes, 16);
        sa->sin6_scope_id = address->scope_id;
        *length = sizeof *sa;
        return 0;
    }
    // The output has been zeroed by now, but the length is left unwritten, so a caller must check
    // the result before using either.
    return QEL_E_INVAL;
}

void osdep_sockaddr_read(const sockaddr_storage *sa, unsigned char *address, int32_t *length,
                         uint16_t *port)
{
    *length = 0;
    *port = 0;
    if (sa->ss_family == AF_INET) {
        const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(sa);
        memcpy(address, &in->sin_addr.s_addr, 4);
        *length = 4;
        *port = ntohs(in->sin_port);
    } else if (sa->ss_family == AF_INET6) {
        const sockaddr_in6 *in6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        const unsigned char *bytes = in6->sin6_addr.s6_addr;
        // A listener for both families sees its IPv4 peers in this form; they stay IPv4 for
        // the filter, the log lines and whoever keys on the address.
        bool mapped = memcmp(bytes, ipv4_mapped_prefix, sizeof ipv4_mapped_prefix) == 0;
        memcpy(address, mapped ? bytes + 12 : bytes, mapped ? 4 : 16);
        *length = mapped ? 4 : 16;
        *port = ntohs(in6->sin6_port);
    }
}

int qel_resolve(const char *host, qel_address_t *out, int max, char *reason, int reason_size)
{
    if (host == nullptr || out == nullptr || max < 1) {
        reason_copy(reason, reason_size, "no host");
        return QEL_E_INVAL;
    }
    return lookup(host, AF_UNSPEC, 0, out, max, reason, reason_size);
}

int qel_address_parse(const char *text, qel_address_t *out)
{
    // AI_NUMERICHOST keeps this from ever asking a name server: a host name fails at once. With
    // room for one entry, success is exactly a count of 1.
    if (text == nullptr || out == nullptr ||
        lookup(text, AF_UNSPEC, AI_NUMERICHOST, out, 1, nullptr, 0) != 1)
        return util_fail(QEL_E_INVAL);
    qel_errno = 0;
    return 0;
}

int qel_address_text(const qel_address_t *address, char *out, int size)
{
    if (address == nullptr || out == nullptr || size <= 0 ||
        (address->length != 4 && address->length != 16))
        return util_fail(QEL_E_INVAL);
    char text[QEL_ADDRESS_TEXT_MAX];
    int family = address->length == 4 ? AF_INET : AF_INET6;
    if (inet_ntop(family, address->bytes, text, sizeof text) == nullptr)
        return util_fail(QEL_E_INVAL);
    int length = (int)strlen(text);
    // A scope is appended as a number: fe80::1 with scope 2 becomes "fe80::1%2", 9 characters,
    // which needs a size of at least 10.
    if (address->length == 16 && address->scope_id != 0)
        length += snprintf(text + length, sizeof text - (size_t)length, "%%%u",
                           (unsigned)address->scope_id);
    // snprintf returns the length it wanted, so the second test catches a suffix cut off in the
    // local buffer. Nothing is written to out when the text does not fit.
    if (length >= size || length >= (int)sizeof text) return util_fail(QEL_E_SHORT);
    memcpy(out, text, (size_t)length + 1);
    qel_errno = 0;
    return length;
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
    qel_address_t found;
    int rc = lookup(text, AF_INET, 0, &found, 1, nullptr, 0);
    if (rc < 0) {
        qel_log_error("Fatal:1260 win32 fatal: gethostbyname() error:%s\n", text);
        return util_fail(rc);
    }
    memcpy(address, found.bytes, 4);
    qel_errno = 0;
    return 0;
}

int osdep_resolve_connect(const char *host, qel_address_t *out)
{
    memset(out, 0, sizeof *out);
    // An IPv6 literal is taken as it is; everything else goes the IPv4 way it always went.
    if (host != nullptr && strchr(host, ':') != nullptr && qel_address_parse(host, out) == 0 &&
        out->length == 16)
        return 0;
    // A failed or IPv4-mapped parse ends up here, the latter with length 4 already stored, so the
    // result is cleared again. The length is set only after osdep_resolve succeeds, which leaves
    // it 0 on failure.
    memset(out, 0, sizeof *out);
    int rc = osdep_resolve(host, out->bytes);
    if (rc < 0) return rc;
    out->length = 4;
    return 0;
}
