/*
 * The lead byte gives the length and the top bits, and each continuation byte adds six more.
 */
#include "base/utf8.h"

int utf8_sequence_length(const unsigned char *s, int n, uint32_t *code_point)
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
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Two-byte forms need no test: leads from C2 up give at least 0x80.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    *code_point = cp;
    return length;
}
