#include "base/text_wrap.h"

#include "base/utf8.h"

#include <cstdint>
#include <cstring>

int text_wrap_line(const char *text, int columns, int max_bytes, int *next)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    int length = (int)strlen(text);
    int at = 0, count = 0, cut = 0, resume = 0; // the last break found: line end, next start
    while (at < length) {
        uint32_t code_point;
        int n = utf8_sequence_length(s + at, length - at, &code_point);
        if (n == 0) n = 1;
        // A space ends the line before it (also the one just past a full line); a slash
        // stays with the folder it ends.
        if (s[at] == ' ' && count > 0) {
            cut = at;
            resume = at + 1;
        }
        if (count > 0 && (count >= columns || at + n > max_bytes)) {
            if (cut == 0) cut = resume = at; // no break inside the line: cut where it is full
            *next = resume;
            return cut;
        }
        if (s[at] == '/') cut = resume = at + 1;
        at += n;
        count++;
    }
    *next = length;
    return length;
}
