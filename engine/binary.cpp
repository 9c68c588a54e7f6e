// binary: one-byte and 32-bit big-endian integers and length-prefixed byte strings, packed
// into and unpacked from caller-owned areas. Stateless; callable from any thread that owns
// its area (qel_errno is the only shared state).
#include "engine/byte_order.h"
#include "engine/util.h"

#include <cstring>

namespace
{

// Packs and unpacks integers and byte strings at a position in the caller's area. Push and pop
// calls return the position after the item, to be passed to the next call, or a negative code on
// failure. A string is preceded by its length: one byte up to 252, or a marker byte followed by 4
// or 8 big-endian bytes. The string calls use the same length encoder and decoder that are offered
// on their own, so both sides share one format.
enum {
    PREFIX_SHORT_MAX = 252,
    PREFIX_32 = 253,
    PREFIX_64 = 254,
    PREFIX_RESERVED = 255,
};

int prefix_size(uint32_t high, uint32_t low)
{
    // 252 takes one byte but 253 takes five, since a first byte of 253 would be read as a marker.
    if (high == 0 && low <= PREFIX_SHORT_MAX) return 1;
    return high == 0 ? 5 : 9;
}

bool bad_area(const void *area, int position, int size)
{
    // A position beyond size passes here; each caller makes its own test for room.
    return area == nullptr || position < 0 || size < 0;
}

} // namespace

int qel_binary_encode_length(unsigned char *output, int room, uint32_t high, uint32_t low)
{
    int n = prefix_size(high, low);
    qel_errno = 0;
    // A null output only asks for the prefix size, and room is then ignored.
    if (output == nullptr) return n;
    if (room < n) return util_fail(QEL_E_FULL);
    if (n == 1) {
        output[0] = (unsigned char)low;
    } else if (n == 5) {
        output[0] = PREFIX_32;
        byte_order_put_be32(output + 1, low);
    } else {
        output[0] = PREFIX_64;
        byte_order_put_be32(output + 1, high);
        byte_order_put_be32(output + 5, low);
    }
    return n;
}

// QEL_E_SHORT means the prefix is cut off, and high and low are then left untouched. The reserved
// first byte sets both to 0 and fails.
int qel_binary_decode_length(const unsigned char *input, int available, uint32_t *high,
                             uint32_t *low)
{
    if (input == nullptr || high == nullptr || low == nullptr) return util_fail(QEL_E_INVAL);
    if (available < 1) return util_fail(QEL_E_SHORT);
    unsigned char first = input[0];
    int n = 1;
    if (first <= PREFIX_SHORT_MAX) {
        *high = 0;
        *low = first;
    } else if (first == PREFIX_32) {
        if (available < 5) return util_fail(QEL_E_SHORT);
        *high = 0;
        *low = byte_order_get_be32(input + 1);
        n = 5;
    } else if (first == PREFIX_64) {
        if (available < 9) return util_fail(QEL_E_SHORT);
        *high = byte_order_get_be32(input + 1);
        *low = byte_order_get_be32(input + 5);
        n = 9;
    } else {
        *high = 0;
        *low = 0;
        return util_fail(QEL_E_UNSUPPORTED);
    }
    qel_errno = 0;
    return n;
}

int qel_binary_push_i1(unsigned char *area, int position, int size, int value)
{
    if (bad_area(area, position, size)) return util_fail(QEL_E_INVAL);
    // Widened to 64 bits so that a position near the int limit can't overflow the sum.
    if ((int64_t)position + 1 > size) return util_fail(QEL_E_FULL);
    // Only the low 8 bits are kept: 300 is stored as 44.
    area[position] = (unsigned char)value;
    qel_errno = 0;
    return position + 1;
}

int qel_binary_push_i4(unsigned char *area, int position, int size, int32_t value)
{
    if (bad_area(area, position, size)) return util_fail(QEL_E_INVAL);
    if ((int64_t)position + 4 > size) return util_fail(QEL_E_FULL);
    byte_order_put_be32(area + position, (uint32_t)value);
    qel_errno = 0;
    return position + 4;
}

int qel_binary_push_bytes(unsigned char *area, int position, int size, const void *bytes,
                          int length)
{
    if (bad_area(area, position, size) || length < 0 || (bytes == nullptr && length > 0))
        return util_fail(QEL_E_INVAL);
    int n = prefix_size(0, (uint32_t)length);
    // Prefix and bytes are checked together before anything is written, so a refused string leaves
    // the area unchanged. A string of 300 bytes needs 305, its prefix being 253, 0, 0, 1, 44.
    if ((int64_t)position + n + length > size) return util_fail(QEL_E_FULL);
    qel_binary_encode_length(area + position, n, 0, (uint32_t)length);
    if (length > 0) memcpy(area + position + n, bytes, (size_t)length);
    qel_errno = 0;
    return position + n + length;
}

int qel_binary_pop_i1(const unsigned char *area, int size, int position, uint8_t *out)
{
    if (bad_area(area, position, size) || out == nullptr) return util_fail(QEL_E_INVAL);
    if (position >= size) return util_fail(QEL_E_FULL);
    *out = area[position];
    qel_errno = 0;
    return position + 1;
}

int qel_binary_pop_i4(const unsigned char *area, int size, int position, int32_t *out)
{
    if (bad_area(area, position, size) || out == nullptr) return util_fail(QEL_E_INVAL);
    // For a size below 4 the limit is negative, so even position 0 is refused.
    if ((int64_t)position > (int64_t)size - 4) return util_fail(QEL_E_FULL);
    *out = (int32_t)byte_order_get_be32(area + position);
    qel_errno = 0;
    return position + 4;
}

// On entry capacity holds the room at destination, on success the length of the string; a failure
// leaves it as it was. A null destination with capacity 0 accepts only an empty string.
int qel_binary_pop_bytes(const unsigned char *area, int size, int position, void *destination,
                         int *capacity)
{
    if (bad_area(area, position, size) || capacity == nullptr || *capacity < 0 ||
        (destination == nullptr && *capacity > 0))
        return util_fail(QEL_E_INVAL);
    // Keeps the remaining size passed to the decoder from being negative.
    if (position > size) return util_fail(QEL_E_SHORT);
    uint32_t high = 0;
    uint32_t low = 0;
    int n = qel_binary_decode_length(area + position, size - position, &high, &low);
    if (n < 0) return n;
    if (high != 0) return util_fail(QEL_E_UNSUPPORTED);
    // Summed in 64 bits, because a length near the 32-bit limit plus its prefix would wrap and
    // pass. After this test the length also fits an int.
    if ((uint64_t)n + low > (uint64_t)(size - position)) return util_fail(QEL_E_SHORT);
    if (low > (uint32_t)*capacity) return util_fail(QEL_E_FULL);
    if (low > 0) memcpy(destination, area + position + n, low);
    *capacity = (int)low;
    qel_errno = 0;
    return position + n + (int)low;
}
