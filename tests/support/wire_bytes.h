// Bytes as the wire carries them, for tests that write records and notices by hand:
// big-endian integers and the 2-byte record framing. Header only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wire
{

inline std::string be32(int32_t value)
{
    uint32_t v = (uint32_t)value;
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++)
        out[(size_t)i] = (char)(v >> (24 - 8 * i));
    return out;
}

inline int32_t get_be32(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++)
        v = v << 8 | (unsigned char)bytes[at + i];
    return (int32_t)v;
}

// The payload behind its 2-byte big-endian length.
inline std::string framed(const std::string &payload)
{
    std::string out;
    out += (char)((payload.size() >> 8) & 0xFF);
    out += (char)(payload.size() & 0xFF);
    return out + payload;
}

} // namespace wire
