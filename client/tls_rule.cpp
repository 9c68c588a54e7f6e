// tls_rule: the host rule, the check box's tri-state, the pin's text and the failure verdicts.
#include "client/tls_rule.h"

#include "base/settings.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>

namespace
{

// One decimal part of a dotted IPv4 address (0..255, at most three digits); the end of it,
// or null.
const char *address_part(const char *p)
{
    // Reading stops after a fourth digit, so value can't pass 9999 or overflow, and a part that
    // long fails the test below. "255" passes, "256" and an empty part give null, and leading
    // zeros as in "001" are accepted.
    int digits = 0, value = 0;
    while (isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
        value = value * 10 + (*p++ - '0');
        digits++;
    }
    return digits > 0 && digits <= 3 && value <= 255 ? p : nullptr;
}

bool loopback_address(const char *host)
{
    if (strncmp(host, "127.", 4) != 0) return false;
    const char *p = host + 4;
    for (int part = 0; part < 3; part++) {
        p = address_part(p);
        if (p == nullptr) return false;
        if (part < 2 && *p++ != '.') return false;
    }
    return *p == '\0';
}

// ::1 in any of its spellings, bare or in the host field's brackets (with a port after them).
bool ipv6_loopback(const char *host)
{
    // Length counts only the characters handed to inet_pton. For "[::1]:40000" the bracket closes
    // at index 4, so length is 3 and host moves on to "::1"; what follows the bracket is not
    // looked at.
    size_t length = strlen(host);
    if (host[0] == '[') {
        const char *close = strchr(host, ']');
        if (close == nullptr) return false;
        length = (size_t)(close - host - 1);
        host++;
    }
    char text[INET6_ADDRSTRLEN];
    // INET6_ADDRSTRLEN counts the terminator, so a text of that length or more is no plain address
    // and would overrun the copy.
    if (length >= sizeof text) return false;
    memcpy(text, host, length);
    text[length] = '\0';
    in6_addr address;
    return inet_pton(AF_INET6, text, &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)tolower(static_cast<unsigned char>(c));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

// The host is judged by its spelling alone, with no name lookup. A null or empty host counts as
// remote and gets 1.
int tls_automatic_for_host(const char *host)
{
    if (host == nullptr) return 1;
    if (strcasecmp(host, "localhost") == 0 || strcasecmp(host, "localhost.") == 0) return 0;
    return loopback_address(host) || ipv6_loopback(host) ? 0 : 1;
}

int tls_wanted(int32_t use_tls, const char *host)
{
    // Tested first, because the line below would take the automatic value for a plain on or off.
    if (use_tls == SETTING_TLS_AUTOMATIC) return tls_automatic_for_host(host);
    return use_tls != 0;
}

int32_t tls_setting_from_box(int checked, const char *host)
{
    // Brought to 0 or 1 so that it compares with the host's own choice. For "localhost" a ticked
    // box stores 1 and a cleared one stores automatic.
    int on = checked != 0;
    return on == tls_automatic_for_host(host) ? SETTING_TLS_AUTOMATIC : on;
}

// Bytes are written as they are read, so a malformed text may leave sha256 partly overwritten; use
// it only after TLS_PIN_SET. A null or blank text gives TLS_PIN_NONE and writes nothing.
TlsPinParse tls_pin_parse(const char *text, unsigned char sha256[QEL_TLS_FINGERPRINT_LEN])
{
    const char *p = text ? text : "";
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '\0') return TLS_PIN_NONE;
    for (int i = 0; i < QEL_TLS_FINGERPRINT_LEN; i++) {
        if (i > 0 && *p == ':') p++;
        // The second digit is read only when the first is valid, so a text that ends early is
        // never read past its terminator. "Ab" gives 10 and 11, which join to 171.
        int high = hex_value(p[0]), low = high < 0 ? -1 : hex_value(p[1]);
        if (low < 0) return TLS_PIN_MALFORMED;
        sha256[i] = (unsigned char)(high << 4 | low);
        p += 2;
    }
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    return *p == '\0' ? TLS_PIN_SET : TLS_PIN_MALFORMED;
}

void tls_pin_format(const unsigned char sha256[QEL_TLS_FINGERPRINT_LEN], char *text, int size)
{
    if (size < TLS_PIN_TEXT_SIZE) {
        if (size > 0) text[0] = '\0';
        return;
    }
    // Each write puts two digits and a terminator, which the next pair overwrites; the last
    // terminator fills the final byte of TLS_PIN_TEXT_SIZE.
    for (int i = 0; i < QEL_TLS_FINGERPRINT_LEN; i++)
        snprintf(text + 2 * i, 3, "%02x", sha256[i]);
}

void tls_fingerprint_display(const unsigned char sha256[QEL_TLS_FINGERPRINT_LEN], char *text,
                             int size)
{
    if (size < TLS_FINGERPRINT_DISPLAY_SIZE) {
        if (size > 0) text[0] = '\0';
        return;
    }
    // The last pair has no colon, so its terminator takes the colon's place and three characters
    // per byte are enough.
    for (int i = 0; i < QEL_TLS_FINGERPRINT_LEN; i++)
        snprintf(text + 3 * i, 4, i + 1 < QEL_TLS_FINGERPRINT_LEN ? "%02X:" : "%02X", sha256[i]);
}

TlsVerdict tls_judge_failure(const qel_tls_failure_t *failure, int pinned)
{
    switch (failure->cause) {
    case QEL_TLS_CAUSE_CONNECT: return TLS_UNREACHABLE;
    case QEL_TLS_CAUSE_CLOSED: return TLS_CLOSED;
    // Silence says nothing of TLS: the server may be busy, or not the one meant.
    case QEL_TLS_CAUSE_SILENT: return TLS_NO_ANSWER;
    case QEL_TLS_CAUSE_NOT_TLS: return TLS_NOT_OFFERED;
    case QEL_TLS_CAUSE_CERTIFICATE:
    case QEL_TLS_CAUSE_PIN:
        // A set pin decides first, so the user is never asked to trust another certificate in its
        // place. Without a pin the question needs a certificate to show; lacking one, the
        // handshake is tried again.
        if (pinned) return TLS_PIN_MISMATCH;
        return failure->has_peer_certificate ? TLS_ASK_TRUST : TLS_RETRY;
    default: return TLS_RETRY;
    }
}
