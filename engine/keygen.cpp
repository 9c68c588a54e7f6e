// keygen: sha1_keygen and the private exponents of the key exchange.
#include "engine/keygen.h"
#include "engine/byte_order.h"

#include "engine/osdep.h"
#include "engine/util.h"

#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace
{

// With the 40 digits in front, the second hash runs over 72 bytes.
enum { RANDOM_MIX_BYTES = 32 };

int64_t system_seconds()
{
    int64_t seconds = 0;
    int milliseconds = 0;
    osdep_time_now(&seconds, &milliseconds);
    return seconds;
}

int system_random_bytes(unsigned char *area, int length)
{
    return RAND_bytes(area, length) == 1 ? 1 : 0;
}

// Positional initialisation: the order must follow the fields of keygen_sources.
const keygen_sources system_sources = {system_seconds, osdep_getpid, osdep_uptime_ms,
                                       qel_heartbeat_count, system_random_bytes};
// Not null at any time, because keygen_set_sources turns null into the system's table; the
// functions below call through it without a test.
const keygen_sources *sources = &system_sources;

// The digest as lower-case digits, first word first, cut to capacity - 1.
void write_digits(const unsigned char digest[SHA_DIGEST_LENGTH], char *output, int capacity)
{
    static const char digits[] = "0123456789abcdef";
    int n = 0;
    for (int i = 0; i < SHA_DIGEST_LENGTH && n < capacity - 1; i++) {
        output[n++] = digits[digest[i] >> 4];
        // The second check handles an even capacity: with 4, the loop writes two digits, then one
        // more, and the terminator lands on index 3.
        if (n < capacity - 1) output[n++] = digits[digest[i] & 15];
    }
    output[n] = '\0';
}

} // namespace

void keygen_set_sources(const keygen_sources *replacement)
{
    sources = replacement != nullptr ? replacement : &system_sources;
}

int keygen_random(void)
{
    return rand();
}

void sha1_keygen(char *output, int capacity)
{
    if (output == nullptr || capacity <= 0) return;
    int64_t t = sources->seconds();
    int pid = sources->pid();
    // A capacity of exactly 40 is already too small: the terminator takes one place and leaves 39
    // digits.
    if (capacity <= KEYGEN_DIGITS)
        qel_log_verbose("Warning:4220 SHA-1 keygen output buffer is smaller than 40byte. It "
                        "usually needs 40 byte. len:%d\n",
                        capacity);
    unsigned char input[16];
    byte_order_put_le32(input, (uint32_t)t);
    byte_order_put_le32(input + 4, (uint32_t)pid);
    byte_order_put_le32(input + 8, sources->uptime_ms());
    // Must come before keygen_random() below, so that fixed sources give the same digits again.
    srand((unsigned)t);
    // The sum is unsigned and wraps at 32 bits.
    byte_order_put_le32(input + 12, (uint32_t)keygen_random() + sources->heartbeats());
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(input, sizeof input, digest);
    write_digits(digest, output, capacity);
}

void keygen_secret_exponent(char *output, int capacity)
{
    char clock_digits[KEYGEN_BUFFER_LEN];
    sha1_keygen(clock_digits, sizeof clock_digits);
    unsigned char mix[KEYGEN_DIGITS + RANDOM_MIX_BYTES];
    // Takes the digits without their terminator. KEYGEN_BUFFER_LEN leaves room for all 40, so no
    // byte read here is unset.
    memcpy(mix, clock_digits, KEYGEN_DIGITS);
    if (sources->random_bytes(mix + KEYGEN_DIGITS, RANDOM_MIX_BYTES) != 1) {
        qel_log_error("Warning:4221 keygen: the system's random source failed; the key "
                      "exchange exponent comes from the clock alone\n");
        qel_strlcpy(output, capacity, clock_digits);
    } else {
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(mix, sizeof mix, digest);
        write_digits(digest, output, capacity);
        OPENSSL_cleanse(digest, sizeof digest);
    }
    // Both branches end here. OPENSSL_cleanse is used because a plain memset on an array about to
    // go out of scope may be optimised away.
    OPENSSL_cleanse(mix, sizeof mix);
    OPENSSL_cleanse(clock_digits, sizeof clock_digits);
}
