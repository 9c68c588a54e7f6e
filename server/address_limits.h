// address_limits: what the server remembers per peer address, so that limits hold across
// connections: wrong announce passwords with a growing back-off, and logins per second. An
// IPv4 address counts alone, an IPv6 one by its /64: one subscriber's network, where every
// device has addresses of its own and makes new ones every few hours, so that counting
// single IPv6 addresses would let one peer start afresh at will. A fixed table: a new address
// takes a free record, else that of the clean address (no wrong guesses, no back-off) seen
// least recently. Records with wrong guesses or a running back-off are never given away, so
// that logins from many other addresses cannot wipe a guesser's record; when only such
// records are left, every new address shares one record (AddressLimits::shared), whose
// back-off then holds server-wide for new addresses. Pure; any thread, one table per server.
//
// Guesses: the first ADDRESS_FREE_GUESSES wrong passwords cost nothing (typing errors);
// after the n-th wrong one beyond those the address waits 2^(n-1) s before it may try again,
// at most ADDRESS_BACKOFF_MAX_MS. A right password forgets its wrong ones. With the server's
// five wrong passwords per connection, an address gets about 40 guesses a day.
#ifndef PARVELA_ADDRESS_LIMITS_H
#define PARVELA_ADDRESS_LIMITS_H

#include "server/token_bucket.h"

#include <stdint.h>

#define ADDRESS_TABLE_SIZE     1024
#define ADDRESS_FREE_GUESSES   3
#define ADDRESS_BACKOFF_MAX_MS 3600000 // one hour
#define ADDRESS_LOGIN_BURST    10

// What a record is kept for: an IPv4 address or an IPv6 /64.
struct AddressKey {
    int32_t family;  // 4 or 6
    uint32_t unused; // 0
    uint64_t bits;   // IPv4: the address in network byte order; IPv6: its first 8 bytes
};

// The key of an IPv4 address in network byte order.
AddressKey address_key_ipv4(uint32_t address);
// The key of an address area of 4 bytes (IPv4) or 16 (IPv6, by its /64); other lengths give
// the IPv4 key of 0.0.0.0.
AddressKey address_key_of(const unsigned char *bytes, int32_t length);
int address_key_equal(AddressKey a, AddressKey b);

struct AddressRecord {
    AddressKey key;
    int in_use;
    int64_t last_seen_ms;
    int32_t wrong_guesses; // since the last right one
    int64_t guess_allowed_ms;
    TokenBucket logins;
};

struct AddressLimits {
    AddressRecord records[ADDRESS_TABLE_SIZE];
    AddressRecord shared; // every new address while no record can be given away
    int32_t login_rate;   // per second and address; 0: no login limit
};

void address_limits_init(AddressLimits *t, int32_t login_rate);
// A new login rate (a reload), for the addresses on record too.
void address_limits_retune(AddressLimits *t, int32_t login_rate);
// The address's record, taken (and reset) when the address is new; the shared record when
// every record holds wrong guesses or a back-off. Never null.
AddressRecord *address_limits_find(AddressLimits *t, AddressKey key, int64_t now_ms);

// Milliseconds until the address may guess again (0: now).
int64_t address_guess_wait_ms(const AddressRecord *r, int64_t now_ms);
// 1 when the address has wrong guesses on record (it may not use the reserved checks).
int address_has_guessed_wrong(const AddressRecord *r);
void address_guess_wrong(AddressRecord *r, int64_t now_ms);
void address_guess_right(AddressRecord *r);

// Takes one login from the address's allowance: 1 allowed, 0 over the limit. The shared
// record has no login allowance (always 1): sharing it would let the guessers who fill the
// table hold every new address to one address's logins.
int address_login_take(AddressLimits *t, AddressRecord *r, int64_t now_ms);

#endif
