// display_text: a strict UTF-8 walk that keeps well-formed printable characters.
#include "client/display_text.h"

#include "base/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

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
        int n = utf8_sequence_length(in + i, length - i, &cp);
        // take counts the bytes written and n the bytes read. U+0085 is two bytes of input (C2 85)
        // but one '?' of output; a broken byte has n 0 and costs one byte of each.
        int take = n == 0 || is_control(cp) ? 1 : n;
        // One byte is held back for the terminator, and the walk stops before a character that
        // would be cut.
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

int display_text_escape(char *out, int size, const char *bytes, int length)
{
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes);
    int written = 0, i = 0;
    while (i < length) {
        uint32_t cp = 0;
        int n = utf8_sequence_length(in + i, length - i, &cp);
        // Room for the longest cases: four UTF-8 bytes, or the four characters of an escape with
        // its terminator.
        char piece[8];
        int take = n;
        if (n == 0) {
            piece[0] = DISPLAY_REPLACEMENT;
            take = 1;
        } else if (is_control(cp)) {
            // Control characters end at 0x9F, so two digits are enough: a line feed becomes \x0A.
            // One byte of input can thus give four of output.
            take = snprintf(piece, sizeof piece, "\\x%02X", (unsigned)cp & 0xFF);
        } else {
            memcpy(piece, in + i, (size_t)n);
        }
        if (written + take > size - 1) break;
        memcpy(out + written, piece, (size_t)take);
        written += take;
        i += n == 0 ? 1 : n;
    }
    out[written] = '\0';
    return written;
}
