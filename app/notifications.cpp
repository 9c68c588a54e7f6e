/*
 * Builds the texts of a message notification and decides whether one is due. The format function
 * starts each buffer with a terminated string, and append_line then extends it piece by piece.
 * Only the body is escaped as markup; the nickname goes into the summary as it is.
 */
#include "app/notifications.h"

#include "base/utf8.h"

#include <cstdio>
#include <cstring>

namespace
{

// Appends the well-formed UTF-8 of text up to its first line end, escaped as markup when asked;
// a character or an entity that does not fit whole is left out.
void append_line(char *out, int size, const char *text, bool markup)
{
    int at = (int)strlen(out);
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text ? text : "");
    int n = (int)strlen(reinterpret_cast<const char *>(s));
    for (int i = 0; i < n && s[i] != '\n' && s[i] != '\r';) {
        uint32_t code = 0;
        int length = utf8_sequence_length(s + i, n - i, &code);
        const char *piece = nullptr;
        char single[5] = {0};
        // A byte that starts no well-formed sequence becomes one '?', and reading resumes at the
        // next byte.
        if (length == 0) {
            piece = "?", length = 1;
        } else if (markup && s[i] == '&') {
            piece = "&amp;";
        } else if (markup && s[i] == '<') {
            piece = "&lt;";
        } else if (markup && s[i] == '>') {
            piece = "&gt;";
        } else {
            memcpy(single, s + i, (size_t)length);
            piece = single;
        }
        int piece_length = (int)strlen(piece);
        // One byte stays free for the terminator: at 1020 of 1024, "&amp;" would need 1025 > 1023,
        // so the text ends there.
        if (at + piece_length > size - 1) break;
        memcpy(out + at, piece, (size_t)piece_length);
        at += piece_length;
        out[at] = '\0';
        i += length;
    }
}

} // namespace

int notification_wanted(RunMode mode, int setting_on, int window_focused)
{
    if (mode != RUN_APPLICATION && mode != RUN_SAVER_APPLICATION) return 0;
    return setting_on && !window_focused;
}

void notification_format(const char *nickname, const char *text, NotificationText *out)
{
    snprintf(out->summary, sizeof out->summary, "Message from ");
    append_line(out->summary, (int)sizeof out->summary, nickname, false);
    out->body[0] = '\0';
    append_line(out->body, (int)sizeof out->body, text, true);
}
