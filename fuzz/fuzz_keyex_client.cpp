// Fuzzes the client side of the key exchange: arbitrary bytes arrive as the server's
// parameters (any generator, modulus and value a hostile server may send), in pieces.
// Every step must answer 0 or one of its codes and, once done, have sent exactly its
// public value with a length the server accepts.
#include "engine/keyex.h"
#include "fuzz/fuzz_checks.h"
#include "tests/unit/engine/conn_double.h"

#include <string>

namespace
{

bool allowed(int rc)
{
    return rc == 0 || rc == QEL_E_FULL || rc == QEL_E_KEYEX_NO_SPACE || rc == QEL_E_KEYEX_REFUSED;
}

// Whole parameters of lengths within the limits, texts cut from the input: every such
// input reaches the arithmetic with numbers a hostile server chose.
std::string well_formed(const uint8_t *data, size_t size)
{
    std::string out;
    put_be32(out, 0);
    size_t at = 0;
    int32_t limits[3] = {KEYEX_GENERATOR_LIMIT, KEYEX_NUMBER_LIMIT, KEYEX_NUMBER_LIMIT};
    for (int32_t limit : limits) {
        size_t length = at + 2 <= size ? (size_t)((data[at] << 8 | data[at + 1]) % (limit + 1)) : 0;
        at += 2;
        if (at > size) at = size;
        if (length > size - at) length = size - at;
        put_be32(out, (uint32_t)length);
        out.append(reinterpret_cast<const char *>(data + at), length);
        at += length;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ConnDouble *client = nullptr;
    if (client == nullptr) {
        qel_settings.log_level = -1;
        client = new ConnDouble(QEL_BLOCK_CIPHER_RIJNDAEL, 32, 0, 4096, 4096);
        check(client->ok);
    }
    if (size == 0) return 0;
    qel_conn &c = client->conn;
    client->drop(c.raw_recv);
    client->drop(c.raw_send);
    c.keyex_state = KEYEX_STATE_BUSY; // the hello is out
    size_t piece = data[0] % 128 + 1;
    const uint8_t *bytes = data + 1;
    size_t count = size - 1;
    std::string shaped;
    if (data[0] & 0x80) {
        shaped = well_formed(bytes, count);
        bytes = reinterpret_cast<const uint8_t *>(shaped.data());
        count = shaped.size();
    }
    for (size_t at = 0; at < count;) {
        size_t n = count - at < piece ? count - at : piece;
        int32_t room = linbuf_space(&c.raw_recv);
        if ((int32_t)n > room) n = (size_t)room;
        if (n == 0) break;
        check(linbuf_append(&c.raw_recv, bytes + at, (int32_t)n) == (int)n);
        at += n;
        int rc = keyex_client_step(&c);
        check(allowed(rc));
        check_buffer(c.raw_recv);
        check_buffer(c.raw_send);
        if (rc < 0) {
            check(linbuf_used(&c.raw_send) == 0);
            break;
        }
        if (c.keyex_state == KEYEX_STATE_DONE) {
            int32_t out = 0;
            const unsigned char *p = linbuf_peek(&c.raw_send, &out);
            check(out >= 4);
            int32_t lx = (int32_t)be32(p);
            check(lx >= 0 && lx <= KEYEX_NUMBER_LIMIT && lx + 4 == out);
            break;
        }
    }
    return 0;
}
