// option_value: whole-text checks of command-line values.
#include "base/option_value.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool option_number(const char *text, long long low, long long high, long long *out)
{
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

bool option_int(const char *text, int32_t low, int32_t high, int32_t *out)
{
    long long value = 0;
    // The bounds are 32-bit, so a value that passes fits the cast below.
    if (!option_number(text, low, high, &value)) return false;
    *out = (int32_t)value;
    return true;
}

bool option_fraction(const char *text, double low, double high, double *out)
{
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    double value = strtod(text, &end);
    // Written this way round so that a NaN fails too.
    if (errno != 0 || *end != '\0' || !(value >= low && value <= high)) return false;
    *out = value;
    return true;
}

bool option_endpoint(const char *text, char *host, size_t host_size, int32_t low_port,
                     int32_t *port)
{
    if (text == nullptr) return false;
    // The last colon, so a host may hold colons itself: "::1:443" gives "::1" and 443.
    const char *colon = strrchr(text, ':');
    if (colon == nullptr || colon == text) return false;
    size_t host_length = (size_t)(colon - text);
    // Equal is refused too, as the terminator needs a byte: a host_size of 16 takes 15 characters.
    if (host_length >= host_size) return false;
    int32_t value = 0;
    // The port is checked before the host is copied, so that a bad port leaves both outputs
    // untouched.
    if (!option_int(colon + 1, low_port, 65535, &value)) return false;
    memcpy(host, text, host_length);
    host[host_length] = '\0';
    *port = value;
    return true;
}
