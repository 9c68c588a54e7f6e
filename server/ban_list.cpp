// ban_list: the ban file's lines, the address and nickname matches, and expiry.
#include "server/ban_list.h"

#include "base/utf8.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

namespace
{

// Reads a ban file into an array of Ban entries and looks peers up in it by address or nickname.
// ban_list_load fetches the bytes and ban_list_parse cuts them into lines; a line that is not
// blank or a comment passes line_is_text, parse_line and add_ban, and the first bad one drops the
// entire list. IPv4 addresses are stored in their IPv6-mapped form, so that one prefix comparison
// serves both families. ban_list_find walks the array in file order, returns the first unexpired
// match, and points into the list, which must outlive that result.
const size_t ban_file_max = 16 << 20;

// One line, read from left to right.
struct Cursor {
    // The unread bytes run from at up to, but not including, end. No terminator follows them, so
    // at must be checked against end before each read.
    const char *at, *end;
};

void skip_blanks(Cursor *c)
{
    while (c->at < c->end && (*c->at == ' ' || *c->at == '\t'))
        c->at++;
}

// The next word, or a "quoted" one (its escapes kept for the pattern). 0 or -1.
int next_word(Cursor *c, char *out, size_t size)
{
    skip_blanks(c);
    size_t used = 0;
    bool quoted = c->at < c->end && *c->at == '"';
    if (quoted) c->at++;
    while (c->at < c->end) {
        char ch = *c->at;
        if (quoted ? ch == '"' : (ch == ' ' || ch == '\t')) break;
        // The backslash is copied here and the character after it below, without being looked at.
        // An escaped quote therefore does not end a quoted word, nor an escaped blank a plain one.
        if (ch == '\\' && c->at + 1 < c->end && used + 1 < size) out[used++] = *c->at++;
        // One byte stays reserved for the terminator. A word that does not fit is refused, since a
        // shortened pattern would match other nicknames.
        if (used + 1 >= size) return -1;
        out[used++] = *c->at++;
    }
    // A quoted word must have its closing quote before the line ends.
    if (quoted && (c->at >= c->end || *c->at != '"')) return -1;
    if (quoted) c->at++;
    out[used] = '\0';
    return used > 0 ? 0 : -1;
}

int parse_address(const char *text, Ban *b)
{
    char host[BAN_PATTERN_MAX + 4];
    snprintf(host, sizeof host, "%s", text);
    char *slash = strchr(host, '/');
    if (slash != nullptr) *slash = '\0';
    int bits;
    unsigned char v4[4];
    if (inet_pton(AF_INET, host, v4) == 1) {
        uint32_t address;
        memcpy(&address, v4, 4);
        ban_address_from_ipv4(address, b->address);
        bits = 32;
    } else if (inet_pton(AF_INET6, host, b->address) == 1) {
        bits = 128;
    } else {
        return -1;
    }
    int prefix = bits;
    if (slash != nullptr) {
        char *end = nullptr;
        long n = strtol(slash + 1, &end, 10);
        if (slash[1] == '\0' || *end != '\0' || n < 0 || n > bits) return -1;
        prefix = (int)n;
    }
    b->prefix = prefix + (bits == 32 ? 96 : 0);
    return 0;
}

// "YYYY-MM-DD" (the day's start) or "YYYY-MM-DDTHH:MM[:SS][Z]", always UTC.
int parse_expiry(const char *text, int64_t *out)
{
    struct tm t = {};
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    // %n is not counted in sscanf's result, so 3 means the date was read in full. used is then
    // where a time may follow, 10 for 2027-06-30.
    if (sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3) return -1;
    const char *rest = text + used;
    if (*rest == 'T') {
        int more = 0;
        if (sscanf(rest, "T%2d:%2d%n", &hour, &minute, &more) != 2) return -1;
        rest += more;
        // Seconds are optional. A colon without a number behind it stays in rest and is refused by
        // the check for leftover text.
        if (*rest == ':' && sscanf(rest, ":%2d%n", &second, &more) == 1) rest += more;
        if (*rest == 'Z') rest++;
    }
    if (*rest != '\0' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60)
        return -1;
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm takes the fields as UTC whatever the local time zone, and normalises them in place:
    // February 31 comes back as March 3, which the day comparison below notices.
    time_t when = timegm(&t);
    if (when == (time_t)-1 || t.tm_mday != day) return -1; // 2027-02-31 moved on: refused
    *out = (int64_t)when;
    return 0;
}

// The rest of the line as the reason, blanks around it cut.
int take_reason(Cursor *c, Ban *b)
{
    skip_blanks(c);
    const char *end = c->end;
    while (end > c->at && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    size_t length = (size_t)(end - c->at);
    if (length == 0) {
        strcpy(b->reason, "banned");
        return 0;
    }
    // Too long a reason fails the line rather than being cut.
    if (length > BAN_REASON_MAX) return -1;
    memcpy(b->reason, c->at, length);
    b->reason[length] = '\0';
    return 0;
}

// One line that is not blank or a comment. 0, or -1 with why.
int parse_line(Cursor *c, Ban *b, const char **why)
{
    char word[BAN_PATTERN_MAX + 4];
    // Zeroed in full because expires 0 means a ban without end, and because ban_list_same compares
    // the address and pattern of both kinds, also the one a ban does not use.
    memset(b, 0, sizeof *b);
    *why = "a ban is \"address RANGE ...\" or \"nick PATTERN ...\"";
    if (next_word(c, word, sizeof word) != 0) return -1;
    if (strcmp(word, "address") == 0) {
        b->kind = BAN_ADDRESS;
        *why = "not an address or range (203.0.113.0/24, 2001:db8::/32)";
        if (next_word(c, word, sizeof word) != 0 || parse_address(word, b) != 0) return -1;
    } else if (strcmp(word, "nick") == 0) {
        b->kind = BAN_NICKNAME;
        *why = "no nickname pattern, or one longer than 96 bytes";
        if (next_word(c, b->pattern, sizeof b->pattern) != 0) return -1;
    } else {
        return -1;
    }
    // Looks ahead on a copy, so that a word other than "until" stays in the line as the start of
    // the reason: in "nick foo spam until Monday" the whole "spam until Monday" is the reason.
    Cursor peek = *c;
    if (next_word(&peek, word, sizeof word) == 0 && strcmp(word, "until") == 0) {
        *c = peek;
        *why = "\"until\" wants a date: 2027-06-30 or 2027-06-30T12:00:00Z (UTC)";
        if (next_word(c, word, sizeof word) != 0 || parse_expiry(word, &b->expires) != 0) return -1;
    }
    *why = "a reason longer than 100 bytes";
    return take_reason(c, b);
}

// Control bytes would reach the logs and every banned user's screen; the file must be text.
bool line_is_text(const char *at, const char *end)
{
    for (const char *p = at; p < end; p++) {
        unsigned char ch = (unsigned char)*p;
        if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return false;
        if (ch >= 0x80) {
            uint32_t code_point = 0;
            int n = utf8_sequence_length(reinterpret_cast<const unsigned char *>(p), (int)(end - p),
                                         &code_point);
            // Code points 0x80 to 0x9F are control characters too, though they are written as
            // valid two-byte sequences.
            if (n == 0 || code_point < 0xA0) return false;
            p += n - 1;
        }
    }
    return true;
}

int add_ban(BanList *list, const Ban *b, int *capacity)
{
    if (list->count >= *capacity) {
        int grown = *capacity > 0 ? *capacity * 2 : 64;
        // Kept apart from list->bans until it is known to have worked: a failed realloc leaves the
        // old array allocated, and ban_list_free still needs its pointer.
        Ban *bigger = static_cast<Ban *>(realloc(list->bans, sizeof(Ban) * (size_t)grown));
        if (bigger == nullptr) return -1;
        list->bans = bigger;
        *capacity = grown;
    }
    list->bans[list->count++] = *b;
    return 0;
}

bool prefix_matches(const unsigned char *a, const unsigned char *b, int bits)
{
    int whole = bits / 8;
    if (memcmp(a, b, (size_t)whole) != 0) return false;
    int rest = bits % 8;
    // Needed for a full 128-bit prefix too, where whole is 16 and the comparison below would read
    // past the address.
    if (rest == 0) return true;
    unsigned char mask = (unsigned char)(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

char fold(char c)
{
    // Only ASCII letters fold; the bytes of longer UTF-8 sequences pass unchanged, so accented
    // letters match in their exact case.
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Bytes of the character at s: a whole UTF-8 sequence, or one byte that starts none.
int character_length(const char *s, int left)
{
    uint32_t code_point;
    int n = utf8_sequence_length(reinterpret_cast<const unsigned char *>(s), left, &code_point);
    // At least 1, so that the pattern walk moves forward on any byte.
    return n > 0 ? n : 1;
}

} // namespace

void ban_address_from_ipv4(uint32_t address, unsigned char out[16])
{
    memset(out, 0, 16);
    out[10] = 0xFF;
    out[11] = 0xFF;
    memcpy(out + 12, &address, 4);
}

int ban_list_parse(BanList *out, const char *text, size_t size, const char *name, char *error,
                   int error_size)
{
    // Whatever out held is overwritten, not freed; a list in use must be released by the caller
    // first.
    out->bans = nullptr;
    out->count = 0;
    int capacity = 0;
    const char *at = text, *end = text + size;
    for (int number = 1; at < end; number++) {
        const char *stop = static_cast<const char *>(memchr(at, '\n', (size_t)(end - at)));
        if (stop == nullptr) stop = end;
        Cursor c = {at, stop > at && stop[-1] == '\r' ? stop - 1 : stop};
        at = stop + 1;
        skip_blanks(&c);
        // Skipped lines still advance number, so messages give the line as an editor shows it.
        if (c.at == c.end || *c.at == '#') continue;
        Ban b;
        const char *why = "control bytes or text that is not UTF-8";
        bool ok = line_is_text(c.at, c.end) && parse_line(&c, &b, &why) == 0;
        if (ok && out->count >= BAN_LIST_MAX) ok = false, why = "more than 100000 bans";
        if (ok && add_ban(out, &b, &capacity) != 0) ok = false, why = "out of memory";
        if (!ok) {
            snprintf(error, (size_t)error_size, "%s line %d: %s", name, number, why);
            // One bad line discards the bans already read, so the caller gets the whole file or an
            // empty list.
            ban_list_free(out);
            return -1;
        }
        out->bans[out->count - 1].line = number;
    }
    return 0;
}

int ban_list_load(BanList *out, const char *path, char *error, int error_size)
{
    out->bans = nullptr;
    out->count = 0;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        snprintf(error, (size_t)error_size, "%s: %s", path, strerror(errno));
        return -1;
    }
    std::string text;
    char chunk[8192];
    size_t n;
    // Reading stops soon after the limit is passed, so a huge file costs little memory and its
    // size still shows as too large below.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() <= ban_file_max)
        text.append(chunk, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || text.size() > ban_file_max) {
        snprintf(error, (size_t)error_size, "%s: %s", path,
                 failed ? "cannot be read" : "larger than 16 MB");
        return -1;
    }
    return ban_list_parse(out, text.data(), text.size(), path, error, error_size);
}

void ban_list_free(BanList *list)
{
    free(list->bans);
    list->bans = nullptr;
    list->count = 0;
}

int ban_list_same(const BanList *a, const BanList *b)
{
    // Order counts: the same bans in another order are a different list. The line numbers are left
    // out, so added comments or blank lines change nothing.
    if (a->count != b->count) return 0;
    for (int i = 0; i < a->count; i++) {
        const Ban &x = a->bans[i], &y = b->bans[i];
        if (x.kind != y.kind || x.prefix != y.prefix || x.expires != y.expires ||
            memcmp(x.address, y.address, sizeof x.address) != 0 ||
            strcmp(x.pattern, y.pattern) != 0 || strcmp(x.reason, y.reason) != 0)
            return 0;
    }
    return 1;
}

const Ban *ban_list_find(const BanList *list, const unsigned char address[16], const char *nickname,
                         int nickname_length, int64_t now_s)
{
    for (int i = 0; i < list->count; i++) {
        const Ban *b = &list->bans[i];
        // The ban ends at the very second given, not after it.
        if (b->expires != 0 && now_s >= b->expires) continue;
        // A null address or nickname leaves the bans of that kind out of the search.
        if (b->kind == BAN_ADDRESS && address != nullptr &&
            prefix_matches(b->address, address, b->prefix))
            return b;
        if (b->kind == BAN_NICKNAME && nickname != nullptr &&
            ban_pattern_match(b->pattern, nickname, nickname_length))
            return b;
    }
    return nullptr;
}

// Walks pattern and nickname together and goes back only to the latest star. With "*bot" on
// "robobot", the star first takes "ro", "bo" matches, "t" fails on "b", and the star grows until
// the final "bot" fits.
int ban_pattern_match(const char *pattern, const char *nickname, int nickname_length)
{
    // The usual glob walk: on a mismatch after a *, the * takes one more character.
    const char *p = pattern, *star = nullptr;
    int n = 0, star_n = 0;
    while (n < nickname_length) {
        if (*p == '*') {
            star = ++p;
            star_n = n;
            continue;
        }
        if (*p == '?') {
            p++;
            n += character_length(nickname + n, nickname_length - n);
            continue;
        }
        const char *literal = p;
        // An escaped character stands for itself, so \* matches a star. A lone backslash at the
        // pattern's end matches a backslash.
        if (*literal == '\\' && literal[1] != '\0') literal++;
        if (*literal != '\0' && fold(*literal) == fold(nickname[n])) {
            p = literal + 1;
            n++;
            continue;
        }
        if (star == nullptr) return 0;
        p = star;
        // Grows by a whole character, so that a ? after the star does not start in the middle of a
        // UTF-8 sequence.
        star_n += character_length(nickname + star_n, nickname_length - star_n);
        n = star_n;
    }
    // Stars left at the end match nothing; any other leftover means the nickname was too short.
    while (*p == '*')
        p++;
    return *p == '\0';
}
