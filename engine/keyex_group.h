// keyex_group: which Diffie-Hellman groups a client takes from a server, and the verdicts
// already reached. Heartbeat thread only.
//
// The server names the group, so a hostile one could name a small, composite or smooth
// modulus whose logarithms it can take. A client takes the engine's own group at once and
// any other that is a safe prime p = 2q + 1 of at least KEYEX_GROUP_BITS_MIN bits (p and q
// both prime) with a generator of the subgroup of order q (2 <= g <= p - 2 and g^q = 1), so
// that no small subgroup gives away bits of the client's exponent. The primality tests cost
// tens of milliseconds at 1024 bits and seconds near the 4088-bit limit of the wire: each
// verdict is kept by the group's numbers, so a reconnect to the same server tests nothing.
#ifndef QEL_KEYEX_GROUP_H
#define QEL_KEYEX_GROUP_H

#include <openssl/types.h>
#include <stdint.h>

#define KEYEX_GROUP_BITS_MIN 1024
#define KEYEX_GROUP_CACHE    8 // verdicts kept, the oldest replaced first

// 1 when the group (hexadecimal texts, any case, leading zeros allowed) may be used, 0 when it
// is refused or a text is no number; also 0 when OpenSSL cannot allocate (nothing is kept).
int keyex_group_acceptable(const char *generator, const char *modulus);
// A hexadecimal text that is a whole number (no stray characters, not empty, at most
// KEYEX_RESULT_MAX digits); null if not. The caller frees it with BN_free.
BIGNUM *keyex_whole_number(const char *text);
// Full primality tests run so far (a verdict from the cache or the engine's own group runs
// none): for tests and the benchmark.
extern uint64_t keyex_group_tests;
// Forgets every verdict (tests, the benchmark).
void keyex_group_forget(void);

#endif
