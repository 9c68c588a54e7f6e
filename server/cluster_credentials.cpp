// cluster_credentials: the key-value file of a server's NATS account.
#include "server/cluster_credentials.h"

#include "engine/include/qel.h"

#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>

namespace
{

// Reads a key-value file into a caller's ClusterCredentials. The line callback take_line gets no
// context argument, so the destination and the error buffer reach it through these three
// variables, which cluster_credentials_read sets before the parse; two reads at once would mix
// their results.
ClusterCredentials *reading;
char *reading_error;
int reading_error_size;

// Refuses an empty value, and one whose terminator would not fit rather than cutting it: a user of
// 255 characters fills its 256 bytes, one of 256 gives -1.
int take(char *out, size_t size, const char *value)
{
    size_t length = strlen(value);
    if (length == 0 || length >= size) return -1;
    memcpy(out, value, length + 1);
    return 0;
}

// One line. A bad one is not quoted: it may be the password (a line without "=" is all key).
int take_line(const char *path, int line_number, const char *key, const char *value)
{
    ClusterCredentials *c = reading;
    // Stays -1 for an unknown key, which so shares the message of a bad value.
    int bad = -1;
    if (strcmp(key, "user") == 0) bad = take(c->user, sizeof c->user, value);
    if (strcmp(key, "password") == 0) bad = take(c->password, sizeof c->password, value);
    if (strcmp(key, "ca") == 0) bad = take(c->ca, sizeof c->ca, value);
    if (bad == 0) return 0;
    snprintf(reading_error, (size_t)reading_error_size,
             "%s: line %d is not user=, password= or ca= with a value", path, line_number);
    return -1;
}

} // namespace

int cluster_credentials_read(const char *path, ClusterCredentials *c, char *error, int size)
{
    memset(c, 0, sizeof *c);
    reading = c;
    reading_error = error;
    reading_error_size = size;
    int rc = qel_read_key_value_file(path, take_line);
    reading = nullptr;
    if (rc == QEL_E_FOPEN) snprintf(error, (size_t)size, "cannot read %s", path);
    // Both empty passes: a file with only ca= is valid.
    if (rc == 0 && (c->user[0] == '\0') != (c->password[0] == '\0')) {
        snprintf(error, (size_t)size, "%s: a user needs a password, and a password a user", path);
        rc = -1;
    }
    // A failure can come after the password line was stored.
    if (rc != 0) cluster_credentials_wipe(c);
    return rc == 0 ? 0 : -1;
}

void cluster_credentials_wipe(ClusterCredentials *c)
{
    // A plain memset before the memory's last use could be optimized away.
    OPENSSL_cleanse(c, sizeof *c);
}
