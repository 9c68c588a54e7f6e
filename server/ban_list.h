// ban_list: who may not log in, from the operator's ban file: address ranges (IPv4 and IPv6
// CIDR) and nickname patterns, each with a reason and maybe an expiry. Pure but for reading
// the file; any thread, one list at a time per caller.
//
// The file, one ban a line (blank lines and lines starting with # are skipped):
//   address 203.0.113.0/24 spam from this range
//   address 2001:db8::/32 until 2027-06-30 an expiry: from that day on (UTC) it no longer holds
//   address 198.51.100.7                           one address (/32, /128)
//   nick bob                                       that nickname, in any case of A to Z
//   nick "bad guy*" until 2027-01-01T12:00:00Z     quoted when it holds blanks; * any run,
//                                                  ? one character, \ takes the next as is
// What follows the target (and the expiry) is the reason, told to the user and logged
// ("banned" when there is none). An IPv4 range also holds IPv4-mapped IPv6 addresses.
#ifndef PARVELA_BAN_LIST_H
#define PARVELA_BAN_LIST_H

#include <stddef.h>
#include <stdint.h>

#define BAN_REASON_MAX  100 // bytes; "Banned from this server: " and it fit a SystemText
#define BAN_PATTERN_MAX 96  // a 32-byte nickname with escapes
#define BAN_LIST_MAX    100000

enum BanKind { BAN_ADDRESS, BAN_NICKNAME };

struct Ban {
    BanKind kind;
    unsigned char address[16]; // IPv6, or IPv4 as ::ffff:a.b.c.d
    int32_t prefix;            // leading bits of address that must match, 0 to 128
    char pattern[BAN_PATTERN_MAX + 1];
    int64_t expires; // Unix time from which it no longer holds; 0: never
    char reason[BAN_REASON_MAX + 1];
    int32_t line; // in the file, for log lines
};

struct BanList {
    Ban *bans; // null when count is 0
    int32_t count;
};

// Reads the file into *out (empty first). 0, or -1 with "PATH line N: REASON" or "PATH: REASON"
// in error and *out empty.
int ban_list_load(BanList *out, const char *path, char *error, int error_size);
// The same from text already read; name stands for the path in messages.
int ban_list_parse(BanList *out, const char *text, size_t size, const char *name, char *error,
                   int error_size);
void ban_list_free(BanList *list);
// Whether both hold the same bans (in the same order; line numbers aside).
int ban_list_same(const BanList *a, const BanList *b);

// The first ban that holds at now_s (Unix time) for this peer address (16 bytes, IPv4 mapped)
// or this nickname, or null.
const Ban *ban_list_find(const BanList *list, const unsigned char address[16], const char *nickname,
                         int nickname_length, int64_t now_s);

// A nickname pattern against a nickname: * any run of bytes, ? one UTF-8 character (or one
// byte that is none), \ the next byte as is; A to Z match a to z. 1 or 0.
int ban_pattern_match(const char *pattern, const char *nickname, int nickname_length);

// An IPv4 address (network byte order) as the 16 bytes the list compares.
void ban_address_from_ipv4(uint32_t address, unsigned char out[16]);

#endif
