// option_value: the values a command line gives — whole numbers, fractions and HOST:PORT —
// checked whole, so "12x", "", an overflow or a NaN is refused rather than read in part.
// Shared by parvela-server, the load bench and the echo example. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole decimal number within [low, high] into *out: 0, or -1 with *out untouched.
int option_number(const char *text, long long low, long long high, long long *out);
int option_int(const char *text, int32_t low, int32_t high, int32_t *out);

// A decimal fraction within [low, high], such as "0.05": 0, or -1 with *out untouched.
int option_fraction(const char *text, double low, double high, double *out);

// HOST:PORT split at the last colon: the host (not empty, shorter than host_size) into host,
// the port within [low_port, 65535] into *port. 0, or -1 with both untouched.
int option_endpoint(const char *text, char *host, size_t host_size, int32_t low_port,
                    int32_t *port);
