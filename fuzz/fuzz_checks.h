// Checks and byte helpers shared by the fuzz targets of the key exchange and the cipher
// filters; a failed check aborts, which is what libFuzzer reports as a crash.
#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

#include "conn.h"

#include <cstdint>
#include <cstdlib>
#include <string>

inline void check(bool ok)
{
    if (!ok) abort();
}

// A linear buffer's marks stay in order and inside its storage.
inline void check_buffer(const linbuf &b)
{
    check(b.start >= 0 && b.start <= b.end && b.end <= b.capacity);
}

inline uint32_t be32(const uint8_t *at)
{
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

inline void put_be32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((char)(v >> (24 - 8 * i)));
}

#endif
