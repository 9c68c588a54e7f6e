// announce_password: PBKDF2 hashing with OpenSSL, constant-time comparison, configuration.
#include "server/announce_password.h"

#include "protocol/messages.h"
#include "server/server_log.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Turns a configured password or hash line into a PasswordHash and tests received candidates
// against it. password_load picks the source, load_text decides whether the text is a finished
// hash line or a password to hash now, and password_check later repeats the same derivation with
// the stored salt and iteration count. The set field ties these together: password_hash_make and
// password_hash_parse clear it first and raise it only on success, so a failed load leaves a hash
// that password_check refuses.
int derive(const PasswordHash *h, const char *password, int length,
           unsigned char out[PASSWORD_HASH_BYTES])
{
    // An empty candidate still costs a full derivation, so timing does not tell lengths.
    static const char empty = 0;
    // password_check lets a null candidate of length 0 through, so the input must not be taken
    // from password then.
    const char *input = length > 0 ? password : &empty;
    return PKCS5_PBKDF2_HMAC(input, length > 0 ? length : 0, h->salt, PASSWORD_SALT_BYTES,
                             h->iterations, EVP_sha256(), PASSWORD_HASH_BYTES, out) == 1
               ? 0
               : -1;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly count bytes of hex ending at a '$' or the end (CR/LF allowed there).
const char *read_hex(const char *text, unsigned char *out, int count)
{
    for (int i = 0; i < count; i++) {
        int high = hex_value(text[2 * i]);
        // The second digit is read only when the first is valid. In a text that ends early the
        // terminator fails as a digit, and nothing behind it is touched.
        int low = high < 0 ? -1 : hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return nullptr;
        out[i] = (unsigned char)(high * 16 + low);
    }
    return text + 2 * count;
}

void strip_line_end(char *line)
{
    size_t n = strlen(line);
    // Only line ends are cut: blanks at the end of the line stay part of the password.
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
}

void set_error(char *error, int size, const char *text, const char *detail)
{
    if (error != nullptr && size > 0) snprintf(error, (size_t)size, "%s%s", text, detail);
}

// Turns a configured text (a hash line or the password itself) into the hash.
int load_text(PasswordHash *out, char *text, const char *origin, char *error, int error_size)
{
    strip_line_end(text);
    int length = (int)strlen(text);
    // The prefix alone decides. A text that starts with it but does not parse is an error, and is
    // not hashed as if it were a password.
    if (strncmp(text, PASSWORD_HASH_PREFIX, strlen(PASSWORD_HASH_PREFIX)) == 0) {
        if (password_hash_parse(out, text) == 0) return 1;
        set_error(error, error_size, "bad password hash line in ", origin);
        return -1;
    }
    if (length < 1 || length > PROTOCOL_PASSWORD_MAX) {
        set_error(error, error_size,
                  "the announce password must be 1 to 32 bytes (clients send no more): ", origin);
        return -1;
    }
    if (password_hash_make(out, text, length, PASSWORD_DEFAULT_ITERATIONS) != 0) {
        set_error(error, error_size, "cannot hash the announce password from ", origin);
        return -1;
    }
    return 1;
}

int load_file(PasswordHash *out, const char *path, char *error, int error_size)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        if (error != nullptr && error_size > 0)
            snprintf(error, (size_t)error_size, "cannot read the announce password file %s (%s)",
                     path, strerror(errno));
        return -1;
    }
    struct stat info;
    // The service's group may read it (root:parvela-server, 0640); anyone else may not.
    if (fstat(fileno(f), &info) == 0 &&
        ((info.st_mode & 007) != 0 || ((info.st_mode & 070) != 0 && info.st_gid != getegid())))
        server_log("warning: the announce password file is readable by other users; "
                   "chmod 600 it (or 640 with the server's own group)");
    char line[256] = {0};
    int result = -1;
    if (fgets(line, sizeof line, f) == nullptr) {
        set_error(error, error_size, "the announce password file is empty: ", path);
    } else {
        result = load_text(out, line, path, error, error_size);
    }
    password_wipe(line, (int)sizeof line);
    fclose(f);
    return result;
}

} // namespace

void password_wipe(void *bytes, int length)
{
    if (bytes != nullptr && length > 0) OPENSSL_cleanse(bytes, (size_t)length);
}

int password_hash_make(PasswordHash *out, const char *password, int length, int32_t iterations)
{
    // Cleared before the first check, so that every failing return leaves the hash unusable, even
    // if it held a good one before.
    out->set = 0;
    if (password == nullptr || length < 1 || length > PROTOCOL_PASSWORD_MAX) return -1;
    if (iterations < PASSWORD_MIN_ITERATIONS || iterations > PASSWORD_MAX_ITERATIONS) return -1;
    // derive reads the iteration count and the salt from out, so both must be in place before it
    // is called.
    out->iterations = iterations;
    if (RAND_bytes(out->salt, PASSWORD_SALT_BYTES) != 1) return -1;
    if (derive(out, password, length, out->hash) != 0) return -1;
    out->set = 1;
    return 0;
}

int password_hash_parse(PasswordHash *out, const char *line)
{
    out->set = 0;
    size_t prefix = strlen(PASSWORD_HASH_PREFIX);
    if (line == nullptr || strncmp(line, PASSWORD_HASH_PREFIX, prefix) != 0) return -1;
    const char *p = line + prefix;
    char *end = nullptr;
    long iterations = strtol(p, &end, 10);
    // No digits, a missing '$' and a count out of range all end here. A number too big for long
    // comes back from strtol as its limit and fails the range as well.
    if (end == p || *end != '$' || iterations < PASSWORD_MIN_ITERATIONS ||
        iterations > PASSWORD_MAX_ITERATIONS)
        return -1;
    // Filled on the side and copied once the whole line has proved good, so out never holds half
    // of a new hash.
    PasswordHash h = {};
    h.iterations = (int32_t)iterations;
    p = read_hex(end + 1, h.salt, PASSWORD_SALT_BYTES);
    if (p == nullptr || *p != '$') return -1;
    p = read_hex(p + 1, h.hash, PASSWORD_HASH_BYTES);
    if (p == nullptr) return -1;
    while (*p == '\r' || *p == '\n')
        p++;
    if (*p != '\0') return -1;
    h.set = 1;
    *out = h;
    return 0;
}

int password_hash_format(const PasswordHash *h, char *out, int size)
{
    char salt[2 * PASSWORD_SALT_BYTES + 1];
    char hash[2 * PASSWORD_HASH_BYTES + 1];
    // Each call writes two digits and a terminator, which the next call overwrites; the last
    // terminator takes the extra byte of the array.
    for (int i = 0; i < PASSWORD_SALT_BYTES; i++)
        snprintf(salt + 2 * i, 3, "%02x", h->salt[i]);
    for (int i = 0; i < PASSWORD_HASH_BYTES; i++)
        snprintf(hash + 2 * i, 3, "%02x", h->hash[i]);
    int n = snprintf(out, (size_t)size, "%s%d$%s$%s", PASSWORD_HASH_PREFIX, (int)h->iterations,
                     salt, hash);
    // snprintf returns the length it wanted, so n >= size means the line was cut. With 20000
    // iterations the line has 14 + 5 + 1 + 32 + 1 + 64 = 117 characters.
    return n < 0 || n >= size ? -1 : n;
}

int password_check(const PasswordHash *h, const char *candidate, int length)
{
    if (h == nullptr || !h->set || length < 0 || (candidate == nullptr && length > 0)) return 0;
    unsigned char derived[PASSWORD_HASH_BYTES];
    // A failed derivation counts as a wrong password, and the half-filled buffer is not compared.
    int ok = derive(h, candidate, length, derived) == 0 &&
             CRYPTO_memcmp(derived, h->hash, PASSWORD_HASH_BYTES) == 0;
    password_wipe(derived, (int)sizeof derived);
    return ok ? 1 : 0;
}

int password_load(PasswordHash *out, const char *file_path, char *error, int error_size)
{
    memset(out, 0, sizeof *out);
    // A file path wins over the environment, and a file that fails to load is an error without
    // falling back to the variable.
    if (file_path != nullptr && file_path[0] != '\0')
        return load_file(out, file_path, error, error_size);
    char *value = getenv(PASSWORD_ENVIRONMENT);
    // Only a missing variable means nothing is configured; one that is set but empty goes on to
    // load_text and fails there.
    if (value == nullptr) return 0;
    char text[256] = {0};
    // getenv points into the environment itself, so the text must be copied before the wipe below
    // clears it.
    snprintf(text, sizeof text, "%s", value);
    // Wipe the environment's copy too: it would otherwise stay readable in /proc/<pid>/environ.
    password_wipe(value, (int)strlen(value));
    unsetenv(PASSWORD_ENVIRONMENT);
    int result =
        load_text(out, text, "the environment variable " PASSWORD_ENVIRONMENT, error, error_size);
    password_wipe(text, (int)sizeof text);
    return result;
}
