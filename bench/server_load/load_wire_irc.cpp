// load_wire_irc: NICK and USER, PRIVMSG between users, and the lines an IRC server sends.
// The joining variant also JOINs every client to one channel, the IRC analogue of a Parvela
// login: each JOIN goes to every member, the member list (NAMES) to the newcomer.
#include "bench/server_load/load_wire.h"

#include <stdio.h>
#include <string.h>

namespace
{

// Nicknames fit the nine characters of RFC 2812.
void nickname(char *out, int size, int index)
{
    snprintf(out, (size_t)size, "ld%05d", index);
}

int irc_login(unsigned char *out, int size, int index)
{
    char nick[16];
    nickname(nick, (int)sizeof nick, index);
    int n =
        snprintf((char *)out, (size_t)size, "NICK %s\r\nUSER %s 0 * :load client\r\n", nick, nick);
    return n > 0 && n < size ? n : -1;
}

// Every joining client enters this one channel.
const char join_line[] = "JOIN #load\r\n";

int irc_join_login(unsigned char *out, int size, int index)
{
    int n = irc_login(out, size, index);
    int extra = (int)sizeof join_line - 1;
    if (n < 0 || n + extra >= size) return -1;
    memcpy(out + n, join_line, (size_t)extra);
    return n + extra;
}

int irc_text(unsigned char *out, int size, int to_index, uint32_t to_id, int64_t stamp_ns,
             uint32_t sender, uint32_t seq)
{
    (void)to_id;
    char nick[16];
    char text[64];
    nickname(nick, (int)sizeof nick, to_index);
    if (load_text_format(text, (int)sizeof text, stamp_ns, sender, seq) < 0) return -1;
    int n = snprintf((char *)out, (size_t)size, "PRIVMSG %s :%s\r\n", nick, text);
    return n > 0 && n < size ? n : -1;
}

// The command word of a line (after the optional ":prefix "), and where its parameters start.
const char *command_of(const char *line, const char *end, int *length, const char **params)
{
    const char *p = line;
    if (p < end && *p == ':') {
        while (p < end && *p != ' ')
            p++;
        while (p < end && *p == ' ')
            p++;
    }
    const char *word = p;
    while (p < end && *p != ' ')
        p++;
    *length = (int)(p - word);
    while (p < end && *p == ' ')
        p++;
    *params = p;
    return word;
}

int is_command(const char *word, int length, const char *name)
{
    return length == (int)strlen(name) && memcmp(word, name, (size_t)length) == 0;
}

// A joining client counts as logged in at the end of the channel's member list (366), which
// the server sends after it told every member of the JOIN; the plain one at the welcome.
void describe_line(const char *line, const char *end, int joining, LoadEvent *event)
{
    int length = 0;
    const char *params = nullptr;
    const char *word = command_of(line, end, &length, &params);
    if (is_command(word, length, joining ? "366" : "001")) {
        event->kind = LOAD_EVENT_LOGGED_IN;
    } else if (is_command(word, length, "433") || is_command(word, length, "432")) {
        event->kind = LOAD_EVENT_REFUSED;
    } else if (is_command(word, length, "ERROR")) {
        event->kind = LOAD_EVENT_ERROR;
    } else if (is_command(word, length, "PING")) {
        int n = snprintf(event->reply, sizeof event->reply, "PONG %.*s\r\n", (int)(end - params),
                         params);
        event->reply_length = n > 0 && n < (int)sizeof event->reply ? n : 0;
        event->kind = event->reply_length > 0 ? LOAD_EVENT_PING : LOAD_EVENT_NONE;
    } else if (is_command(word, length, "PRIVMSG")) {
        const char *text =
            static_cast<const char *>(memmem(params, (size_t)(end - params), " :", 2));
        if (text == nullptr) return;
        text += 2;
        event->kind = LOAD_EVENT_TEXT;
        event->stamp_ns = load_text_stamp(text, (int)(end - text));
        event->has_origin =
            load_text_origin(text, (int)(end - text), &event->sender, &event->seq) == 0;
    }
}

int next_event(const unsigned char *in, int length, int room, int joining, LoadEvent *event)
{
    event->kind = LOAD_EVENT_NONE;
    event->reply_length = 0;
    event->has_origin = 0;
    const char *line = reinterpret_cast<const char *>(in);
    const char *newline = static_cast<const char *>(memchr(line, '\n', (size_t)length));
    if (newline == nullptr) {
        if (length >= room) {
            event->kind = LOAD_EVENT_ERROR; // longer than any IRC line may be
            return -1;
        }
        return 0;
    }
    const char *end = newline;
    if (end > line && end[-1] == '\r') end--;
    describe_line(line, end, joining, event);
    return (int)(newline - line) + 1;
}

int irc_next_event(const unsigned char *in, int length, int room, LoadEvent *event)
{
    return next_event(in, length, room, 0, event);
}

int irc_join_next_event(const unsigned char *in, int length, int room, LoadEvent *event)
{
    return next_event(in, length, room, 1, event);
}

} // namespace

const LoadWire load_wire_irc = {"irc", irc_login, irc_text, irc_next_event};
const LoadWire load_wire_irc_join = {"irc-join", irc_join_login, irc_text, irc_join_next_event};
