// display_text: a strict UTF-8 walk that keeps well-formed printable characters.
#include "client/display_text.h"

#include <cstdint>

namespace
{

// Length of the well-formed UTF-8 sequence at s (at most n bytes), or 0 when it is not one.
// Overlong forms, surrogates and code points above U+10FFFF count as broken.
int sequence_length(const unsigned char *s, int n, uint32_t *code_point)
{
    unsigned char c = s[0];
    int length;
    uint32_t cp;
    if (c < 0x80) {
        *code_point = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (length > n) return 0;
    for (int i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    *code_point = cp;
    return length;
}

bool is_control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

int display_text_copy(char *out, int size, const char *bytes, int length)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes);
    int written = 0, i = 0;
    while (i < length) {
        uint32_t cp = 0;
        int n = sequence_length(in + i, length - i, &cp);
        int take = n == 0 || is_control(cp) ? 1 : n;
        if (written + take > size - 1) break;
        if (take == 1 && (n != 1 || is_control(cp)))
            out[written] = DISPLAY_REPLACEMENT;
        else
            for (int k = 0; k < take; k++)
                out[written + k] = (char)in[i + k];
        written += take;
        i += n == 0 ? 1 : n;
    }
    out[written] = '\0';
    return written;
}
