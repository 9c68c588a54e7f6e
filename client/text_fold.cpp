// text_fold: a small case map of the alphabets with two cases, enough to search names.
#include "client/text_fold.h"

#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace
{

// The small letter of a capital, or the code point itself.
uint32_t fold(uint32_t c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // Latin Extended-A and Greek/Cyrillic supplements pair capital and small letters.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
        bool odd_small = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (odd_small) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek capitals
    if (c >= 0x400 && c <= 0x40F) return c + 80;               // Cyrillic Ѐ..Џ
    if (c >= 0x410 && c <= 0x42F) return c + 32;               // Cyrillic А..Я
    if (c >= 0x460 && c <= 0x4FF && !(c >= 0x482 && c <= 0x489)) return c | 1;
    if (c >= 0x531 && c <= 0x556) return c + 48;   // Armenian
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32; // fullwidth Latin
    return c;
}

void append_utf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back((char)c);
    } else if (c < 0x800) {
        out->push_back((char)(0xC0 | (c >> 6)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back((char)(0xE0 | (c >> 12)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (c >> 18)));
        out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::string text_fold(const char *text)
{
    std::string out;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    int length = (int)strlen(text), i = 0;
    out.reserve((size_t)length);
    while (i < length) {
        uint32_t cp = 0;
        int n = utf8_sequence_length(in + i, length - i, &cp);
        if (n == 0) {
            out.push_back((char)in[i++]);
            continue;
        }
        append_utf8(&out, fold(cp));
        i += n;
    }
    return out;
}

bool text_fold_contains(const std::string &haystack, const std::string &folded_query)
{
    return folded_query.empty() || haystack.find(folded_query) != std::string::npos;
}
