// option_value: the values a command line gives — whole numbers, fractions and HOST:PORT —
// checked whole, so "12x", "", an overflow or a NaN is refused rather than read in part.
// Shared by parvela-server, the load bench and the echo example. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole decimal number within [low, high] into *out: true, or false with *out untouched.
bool option_number(const char *text, long long low, long long high, long long *out);
bool option_int(const char *text, int32_t low, int32_t high, int32_t *out);

// A decimal fraction within [low, high], such as "0.05": true, or false with *out untouched.
bool option_fraction(const char *text, double low, double high, double *out);

// HOST:PORT split at the last colon: the host (not empty, shorter than host_size) into host,
// the port within [low_port, 65535] into *port. true, or false with both untouched.
bool option_endpoint(const char *text, char *host, size_t host_size, int32_t low_port,
                     int32_t *port);
