#include "base/toml_guard.h"

#include <cstring>

namespace
{

// One line of the text, read from left to right.
struct Line {
    const unsigned char *s;
    size_t size, at;

    bool more() const
    {
        return at < size;
    }
    unsigned char peek() const
    {
        return at < size ? s[at] : 0;
    }
};

bool bare_key_character(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// What a number, a boolean or a date is written with.
bool bare_value_character(unsigned char c)
{
    return bare_key_character(c) || c == '.' || c == ':' || c == '+';
}

void skip_blanks(Line &l)
{
    while (l.peek() == ' ' || l.peek() == '\t')
        l.at++;
}

// A one-line string: "..." with its escapes, or '...'. Any byte may stand inside; the
// parser reports control characters and bad escapes itself.
bool string(Line &l)
{
    unsigned char quote = l.peek();
    l.at++;
    while (l.more()) {
        unsigned char c = l.s[l.at++];
        if (c == quote) return true;
        if (c == '\\' && quote == '"' && l.more()) l.at++;
    }
    return false;
}

bool key_segment(Line &l)
{
    if (l.peek() == '"' || l.peek() == '\'') {
        // `"""` would open a multi-line string, which a key may not be and the guard refuses.
        if (l.at + 2 < l.size && l.s[l.at + 1] == l.peek() && l.s[l.at + 2] == l.peek())
            return false;
        return string(l);
    }
    if (!bare_key_character(l.peek())) return false;
    while (bare_key_character(l.peek()))
        l.at++;
    return true;
}

// Segments joined by dots, blanks around each.
bool key(Line &l)
{
    for (;;) {
        skip_blanks(l);
        if (!key_segment(l)) return false;
        skip_blanks(l);
        if (l.peek() != '.') return true;
        l.at++;
    }
}

bool value(Line &l)
{
    unsigned char c = l.peek();
    if (c == '"' || c == '\'') {
        if (l.at + 2 < l.size && l.s[l.at + 1] == c && l.s[l.at + 2] == c) return false;
        return string(l);
    }
    if (!bare_value_character(c)) return false;
    while (bare_value_character(l.peek()))
        l.at++;
    return true;
}

// Blanks, then the end of the line or a comment.
bool line_end(Line &l)
{
    skip_blanks(l);
    return !l.more() || l.peek() == '#';
}

bool header(Line &l)
{
    l.at++;
    bool array = l.peek() == '[';
    if (array) l.at++;
    if (!key(l)) return false;
    for (int i = 0; i < (array ? 2 : 1); i++, l.at++)
        if (l.peek() != ']') return false;
    return line_end(l);
}

bool line_safe(Line &l)
{
    skip_blanks(l);
    if (!l.more() || l.peek() == '#') return true;
    if (l.peek() == '[') return header(l);
    if (!key(l) || l.peek() != '=') return false;
    l.at++;
    skip_blanks(l);
    return value(l) && line_end(l);
}

} // namespace

bool toml_text_safe(const char *text, size_t size)
{
    return toml_text_unsafe_line(text, size) == 0;
}

size_t toml_text_unsafe_line(const char *text, size_t size)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t at = size >= 3 && memcmp(s, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    for (size_t number = 1; at < size; number++) {
        const unsigned char *end =
            static_cast<const unsigned char *>(memchr(s + at, '\n', size - at));
        size_t length = end ? size_t(end - (s + at)) : size - at;
        Line l = {s + at, length, 0};
        if (length > 0 && l.s[length - 1] == '\r') l.size--;
        if (!line_safe(l)) return number;
        at += length + 1;
    }
    return 0;
}
