// A connection record outside the connection pool with real linear buffers, for white-box
// tests (and fuzzers) of the key exchange and the cipher filters without sockets. Two of
// them talk by moving raw bytes with pass().
#ifndef TEST_CONN_DOUBLE_H
#define TEST_CONN_DOUBLE_H

#include "engine/cipher.h"
#include "engine/conn.h"
#include "engine/tcp.h"
#include "tests/support/wire_bytes.h"

#include <cstring>
#include <memory>
#include <string>

struct ConnDouble {
    tcpcontext context;
    qel_conn conn;
    int arrays[4] = {-1, -1, -1, -1};
    bool ok = false;

    // Buffers of the sizes a context with these flags would have.
    ConnDouble(uint32_t flags, int32_t key_length, int server_side, int32_t recv = 4096,
               int32_t send = 4096)
    {
        memset(&context, 0, sizeof context);
        memset(&conn, 0, sizeof conn);
        context.flags = flags;
        context.secret_key_length = key_length;
        context.circ_array_id = -1;
        conn.cipher_flags = flags;
        conn.secret_key_length = key_length;
        conn.server_side = server_side;
        conn.context = &context;
        conn.sock = -1;
        conn.serial = 1;
        conn.state_buffer_array = -1;
        conn.circ_array_id = -1;
        choose_filters(flags);
        int32_t sizes[4] = {recv, cipher_raw_recv_size(flags, recv), send,
                            cipher_raw_send_size(flags, send)};
        linbuf *buffers[4] = {&conn.plain_recv, &conn.raw_recv, &conn.plain_send, &conn.raw_send};
        ok = true;
        for (int i = 0; i < 4; i++) {
            arrays[i] = qel_init_array((uint32_t)sizes[i], 1, "double");
            ok = ok && arrays[i] >= 0 && linbuf_init(buffers[i], arrays[i]) == 0;
        }
        conn.plain_send.ring = 1; // as a context's connections have it
    }
    // The filters a context with these flags would give its connections.
    void choose_filters(uint32_t flags)
    {
        conn.decoder = plain_decoder;
        conn.encoder = plain_encoder;
        if (flags & QEL_BLOCK_CIPHER_BLOWFISH) {
            conn.decoder = blowfish_decoder;
            conn.encoder = blowfish_encoder;
        } else if (flags & QEL_BLOCK_CIPHER_RIJNDAEL) {
            conn.decoder = rijndael_decoder;
            conn.encoder = rijndael_encoder;
        }
        if (flags & QEL_BLOCK_CIPHER_ONLY_RECV) conn.encoder = plain_encoder;
        if (flags & QEL_BLOCK_CIPHER_ONLY_SEND) conn.decoder = plain_decoder;
    }
    ~ConnDouble()
    {
        cipher_conn_release(&conn);
        for (int a : arrays)
            if (a >= 0) qel_end_array(a);
    }
    ConnDouble(const ConnDouble &) = delete;
    ConnDouble &operator=(const ConnDouble &) = delete;

    static std::string bytes_of(const linbuf &b)
    {
        int32_t n = 0;
        unsigned char *p = linbuf_peek(&b, &n);
        return n > 0 ? std::string(reinterpret_cast<char *>(p), (size_t)n) : std::string();
    }
    std::string raw_out() const
    {
        return bytes_of(conn.raw_send);
    }
    std::string plain_in() const
    {
        return bytes_of(conn.plain_recv);
    }
    bool feed_raw(const std::string &bytes)
    {
        return linbuf_append(&conn.raw_recv, bytes.data(), (int32_t)bytes.size()) >= 0;
    }
    bool feed_plain_send(const std::string &bytes)
    {
        return linbuf_append(&conn.plain_send, bytes.data(), (int32_t)bytes.size()) >= 0;
    }
    void drop(linbuf &b)
    {
        linbuf_consume(&b, nullptr, linbuf_used(&b));
    }
};

// Moves up to max raw bytes from one end's send queue to the other's receive queue.
inline int pass(ConnDouble &from, ConnDouble &to, int32_t max = 1 << 30)
{
    int32_t n = 0;
    unsigned char *p = linbuf_peek(&from.conn.raw_send, &n);
    if (n > max) n = max;
    int32_t room = linbuf_space(&to.conn.raw_recv);
    if (n > room) n = room;
    if (n <= 0) return 0;
    linbuf_append(&to.conn.raw_recv, p, n);
    linbuf_consume(&from.conn.raw_send, nullptr, n);
    return n;
}

using wire::be32;

#endif
