// Checks, byte helpers and the input file shared by the fuzz targets; a failed check aborts,
// which is what libFuzzer reports as a crash.
#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

#include "engine/conn.h"

#include <cstdint>
#include <cstdio>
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

// The input as the whole contents of the file at path, for the readers of files.
inline void write_input(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(fwrite(data, 1, size, f) == size);
    check(fclose(f) == 0);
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
