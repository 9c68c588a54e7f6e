// announce_password: the announce password, held only as a salted PBKDF2-HMAC-SHA256 hash,
// its configuration (a file or the environment, never the command line) and the check of a
// received password in constant time. Call from the server's one thread.
#ifndef PARVELA_ANNOUNCE_PASSWORD_H
#define PARVELA_ANNOUNCE_PASSWORD_H

#include <stdint.h>

#define PASSWORD_SALT_BYTES         16
#define PASSWORD_HASH_BYTES         32
#define PASSWORD_DEFAULT_ITERATIONS 20000
#define PASSWORD_MIN_ITERATIONS     1000
#define PASSWORD_MAX_ITERATIONS     10000000
#define PASSWORD_ENVIRONMENT        "PARVELA_ANNOUNCE_PASSWORD"
#define PASSWORD_HASH_PREFIX        "pbkdf2-sha256$"
// "pbkdf2-sha256$" + iterations + "$" + 32 hex + "$" + 64 hex + terminator, with room.
#define PASSWORD_HASH_TEXT_MAX 160

struct PasswordHash {
    int set; // 0: no password configured (Announce is refused)
    int32_t iterations;
    unsigned char salt[PASSWORD_SALT_BYTES];
    unsigned char hash[PASSWORD_HASH_BYTES];
};

// Hashes a password of 1 to 32 bytes with a fresh random salt. 0, or -1 (bad length, no
// random bytes, PBKDF2 failed; out->set stays 0).
int password_hash_make(PasswordHash *out, const char *password, int length, int32_t iterations);

// Reads a hash line "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX" (trailing CR/LF allowed).
// 0, or -1 for any other text.
int password_hash_parse(PasswordHash *out, const char *line);

// Writes the hash line. Its length, or -1 when size is too small.
int password_hash_format(const PasswordHash *h, char *out, int size);

// 1 when the candidate is the password, else 0 (also with no password set). The PBKDF2 work
// is the same for every candidate, and the hashes are compared with CRYPTO_memcmp.
int password_check(const PasswordHash *h, const char *candidate, int length);

// Loads the configured password. With a file path: the file's first line is either a hash
// line or the password itself. Without one: the environment variable PARVELA_ANNOUNCE_PASSWORD,
// which is wiped and removed once read. Plain texts are hashed at once and their copies wiped.
// Returns 1 (configured), 0 (nothing configured) or -1 (error, with a message in error:
// unreadable file, empty or over-long password, bad hash line).
int password_load(PasswordHash *out, const char *file_path, char *error, int error_size);

// Wipes a buffer that held a password (the compiler may not drop it).
void password_wipe(void *bytes, int length);

#endif
