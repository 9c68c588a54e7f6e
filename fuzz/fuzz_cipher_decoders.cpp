// Fuzzes the Blowfish and Rijndael decoders on arbitrary raw bytes fed in pieces, with a
// parser that takes plain bytes at its own pace; and, on the same input used as plain
// text, checks that what an encoder seals its decoder opens unchanged.
#include "fuzz/fuzz_checks.h"
#include "tests/unit/engine/conn_double.h"

#include <string>

namespace
{

// Zero or more is a count of plain bytes produced. The listed codes are the refusals accepted for
// corrupt input; any other negative result aborts the run.
bool allowed(int rc)
{
    return rc >= 0 || rc == QEL_E_NEGATIVE_LENGTH || rc == QEL_E_FULL ||
           rc == QEL_E_UNALIGNED_LENGTH || rc == QEL_E_BAD_PLAIN_LENGTH;
}

struct Pair {
    ConnDouble sender, receiver;
    qel_filter_fn encoder, decoder;
    Pair(uint32_t flags, qel_filter_fn e, qel_filter_fn d)
        : sender(flags, 32, 0, 3000, 3000), receiver(flags, 32, 1, 1500, 1500), encoder(e),
          decoder(d)
    {
        check(sender.ok && receiver.ok);
    }
    // Makes a reused pair independent of the last input: cipher state is released and all four
    // buffers emptied before the keys change. Both ends get the same key for both directions, so
    // the receiver can open what the sender seals. key must point to at least 32 bytes.
    void reset(const uint8_t *key)
    {
        for (ConnDouble *end : {&sender, &receiver}) {
            cipher_conn_release(&end->conn);
            for (linbuf *b : {&end->conn.plain_recv, &end->conn.raw_recv, &end->conn.plain_send,
                              &end->conn.raw_send})
                end->drop(*b);
            memcpy(end->conn.recv_key, key, 32);
            memcpy(end->conn.send_key, key, 32);
        }
    }
};

// Hostile bytes straight into the receiver.
void decode_hostile(Pair &p, const uint8_t *data, size_t size, size_t piece, int take)
{
    qel_conn &c = p.receiver.conn;
    for (size_t at = 0; at < size;) {
        size_t n = size - at < piece ? size - at : piece;
        int32_t room = linbuf_space(&c.raw_recv);
        // A full raw buffer makes n 0; the decoder is still called, as it may free space.
        if ((int32_t)n > room) n = (size_t)room;
        if (n > 0) check(linbuf_append(&c.raw_recv, data + at, (int32_t)n) == (int)n);
        at += n;
        int32_t plain_before = linbuf_used(&c.plain_recv);
        int rc = p.decoder(&c, 1);
        check(allowed(rc));
        check_buffer(c.raw_recv);
        check_buffer(c.plain_recv);
        if (rc < 0) return;
        check(linbuf_used(&c.plain_recv) - plain_before == rc);
        // Taking few bytes lets plain text pile up, so the decoder also meets a nearly full output
        // buffer.
        linbuf_consume(&c.plain_recv, nullptr, take); // the parser's pace
        // Nothing went in and nothing came out, so without this return the loop could spin
        // forever.
        if (n == 0 && rc == 0) return;
    }
}

// The input as plain text: sealed by the sender, opened by the receiver, unchanged.
void round_trip(Pair &p, const uint8_t *data, size_t size)
{
    std::string plain(reinterpret_cast<const char *>(data), size), opened;
    size_t queued = 0;
    // The round limit turns a stall into a failed comparison below instead of a hang. Empty input
    // skips the loop and compares equal.
    for (int round = 0; round < 10000 && opened.size() < plain.size(); round++) {
        int32_t room = linbuf_space(&p.sender.conn.plain_send);
        size_t n = plain.size() - queued < (size_t)room ? plain.size() - queued : (size_t)room;
        if (n > 0) linbuf_append(&p.sender.conn.plain_send, plain.data() + queued, (int32_t)n);
        queued += n;
        if (linbuf_used(&p.sender.conn.plain_send) > 0) check(p.encoder(&p.sender.conn, 1) >= 0);
        pass(p.sender, p.receiver);
        if (linbuf_used(&p.receiver.conn.raw_recv) > 0) check(p.decoder(&p.receiver.conn, 1) >= 0);
        // The opened bytes must be copied out before the drop, which makes room for the next
        // round.
        opened += ConnDouble::bytes_of(p.receiver.conn.plain_recv);
        p.receiver.drop(p.receiver.conn.plain_recv);
    }
    check(opened == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Pair *pairs[2];
    if (pairs[0] == nullptr) {
        qel_settings.log_level = -1;
        pairs[0] = new Pair(QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, blowfish_decoder);
        pairs[1] = new Pair(QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, rijndael_decoder);
    }
    // Two control bytes and a 32-byte key come first; the rest is the data.
    if (size < 34) return 0;
    Pair &p = *pairs[data[0] & 1];
    p.reset(data + 2);
    size_t piece = data[1] % 97 + 1;
    // With data[1] = 200, piece is 200 % 97 + 1 = 7 and take is 100 * 13 + 1 = 1301.
    int take = (data[1] >> 1) * 13 + 1;
    decode_hostile(p, data + 34, size - 34, piece, take);
    // Decoding left cipher state and bytes behind, so the round trip needs a fresh start.
    p.reset(data + 2);
    round_trip(p, data + 34, size - 34);
    return 0;
}
