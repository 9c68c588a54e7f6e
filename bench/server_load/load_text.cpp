// load_text: the text body both protocols carry.
#include "bench/server_load/load_wire.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

namespace
{

// Reads exactly `digits` decimal digits; -1 when another byte stands there.
int64_t read_digits(const char *text, int digits)
{
    int64_t value = 0;
    for (int i = 0; i < digits; i++) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

int load_text_format(char *out, int size, int64_t stamp_ns, uint32_t sender, uint32_t seq)
{
    int n = snprintf(out, (size_t)size, "%020" PRId64 " load %05u.%08u", stamp_ns, sender, seq);
    return n == LOAD_TEXT_LENGTH && n < size ? n : -1;
}

int64_t load_text_stamp(const char *text, int length)
{
    if (length < 20) return -1;
    return read_digits(text, 20);
}

int load_text_origin(const char *text, int length, uint32_t *sender, uint32_t *seq)
{
    if (length != LOAD_TEXT_LENGTH) return -1;
    const char *p = text + 20;
    int64_t s = read_digits(p + 6, 5);
    int64_t q = read_digits(p + 12, 8);
    if (memcmp(p, " load ", 6) != 0 || p[11] != '.' || s < 0 || q < 0) return -1;
    *sender = (uint32_t)s;
    *seq = (uint32_t)q;
    return 0;
}
