// keygen: the engine's random secrets: sha1_keygen condenses quickly changing values of the
// running system into 40 hexadecimal digits. Heartbeat thread only.
#ifndef QEL_KEYGEN_H
#define QEL_KEYGEN_H

#include <stdint.h>

#define KEYGEN_DIGITS     40 // hexadecimal digits of one key (160 bits)
#define KEYGEN_BUFFER_LEN 64 // what callers give

// Where sha1_keygen takes its values from (tests install fixed ones). random_bytes fills
// the area from the system's cryptographic source and returns 1, or 0 when it failed.
struct keygen_sources {
    int64_t (*seconds)(void);     // UTC seconds since 1970
    int (*pid)(void);             // process id
    uint32_t (*uptime_ms)(void);  // milliseconds since the system started
    uint32_t (*heartbeats)(void); // the engine's heartbeat counter
    int (*random_bytes)(unsigned char *area, int length);
};

// Installs the sources (null: the system's).
void keygen_set_sources(const keygen_sources *sources);

// Writes 40 lower-case hexadecimal digits (at most capacity - 1, then a terminator): the
// SHA-1 of the time, the process id, the uptime in ms and, after srand(time), rand() plus the
// heartbeat counter, each as a 32-bit little-endian integer. The process-wide rand() goes on
// from that reseeding afterwards. A capacity of 40 or less is logged (Warning 4220).
void sha1_keygen(char *output, int capacity);

// rand(), the process-wide standard pseudo-random generator that sha1_keygen reseeds.
int keygen_random(void);

// A private Diffie-Hellman exponent in sha1_keygen's form (40 lower-case digits). The clock
// values alone are guessable by whoever sees the time of the connection, so the digest is
// taken again over them and 32 bytes of the system's cryptographic random source; when that
// source fails, sha1_keygen's digits are used as they are (Warning 4221).
void keygen_secret_exponent(char *output, int capacity);

#endif
