// Fuzzes the server side of the key exchange: arbitrary bytes arrive as a client's hello
// and public value, in pieces as reads deliver them. Every step must answer 0 or one of
// its codes, keep the buffers consistent, and send only whole server parameters.
#include "engine/keyex.h"
#include "fuzz/fuzz_checks.h"
#include "tests/unit/engine/conn_double.h"

#include <string>

namespace
{

bool allowed(int rc)
{
    return rc == 0 || rc == QEL_E_KEYEX_NO_SPACE || rc == QEL_E_KEYEX_REFUSED || rc == QEL_E_BUG;
}

// A good hello, then the input as the client's value with its length: every such input
// reaches the arithmetic with a value a hostile client chose.
std::string well_formed(const uint8_t *data, size_t size)
{
    std::string out("\0\0\0\0\0\0\0\x10", 8);
    size_t length = size > KEYEX_NUMBER_LIMIT ? KEYEX_NUMBER_LIMIT : size;
    put_be32(out, (uint32_t)length);
    out.append(reinterpret_cast<const char *>(data), length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ConnDouble *server = nullptr;
    if (server == nullptr) {
        qel_settings.log_level = -1; // the input is meant to be bad
        server = new ConnDouble(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1, 4096, 4096);
        check(server->ok);
    }
    if (size == 0) return 0;
    qel_conn &c = server->conn;
    server->drop(c.raw_recv);
    server->drop(c.raw_send);
    c.keyex_state = KEYEX_STATE_IDLE;
    size_t piece = data[0] % 64 + 1;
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
        int32_t sent_before = linbuf_used(&c.raw_send);
        int rc = keyex_server_step(&c);
        check(allowed(rc));
        check_buffer(c.raw_recv);
        check_buffer(c.raw_send);
        int32_t sent = linbuf_used(&c.raw_send) - sent_before;
        if (rc < 0) {
            check(sent == 0); // a failing step sends nothing
            break;
        }
        if (sent > 0) check(sent == 16 + 1 + 256 + (int32_t)strlen(c.keyex_public));
        if (c.keyex_state == KEYEX_STATE_DONE) break;
    }
    return 0;
}
