// load_text: the text body both protocols carry.
#include "bench/server_load/load_wire.h"

#include <inttypes.h>
#include <stdio.h>

int load_text_format(char *out, int size, int64_t stamp_ns, uint32_t seq)
{
    int n = snprintf(out, (size_t)size, "%020" PRId64 " load text %08u", stamp_ns, seq);
    return n > 0 && n < size ? n : -1;
}

int64_t load_text_stamp(const char *text, int length)
{
    if (length < 20) return -1;
    int64_t value = 0;
    for (int i = 0; i < 20; i++) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
