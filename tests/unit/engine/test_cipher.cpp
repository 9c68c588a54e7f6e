// The block functions against published vectors, the Rijndael key formation, and the
// cipher records the filters write and read on connection doubles: their format, limits,
// refusals, waits, and the raw buffer sizes that keep either direction from stalling.
#define OPENSSL_API_COMPAT 10101 // BF_ecb_encrypt as an oracle for long keys

#include "tests/unit/engine/conn_double.h"
#include "tests/unit/engine/engine_test.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <openssl/blowfish.h>

#include <string>
#include <vector>

namespace
{

// Reads two hex digits for each byte; a single digit left at the end is ignored, and text that is
// not hexadecimal makes std::stoi throw.
std::vector<unsigned char> hex(const std::string &text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back((unsigned char)std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The peers read each 4-byte half of a Blowfish block little-endian: the published
// (big-endian) vectors apply with the bytes of each half reversed.
std::vector<unsigned char> swap_halves(std::vector<unsigned char> block)
{
    // 4EF99745 becomes 4597F94E. Swapping twice restores the block, so one function serves for
    // going to the peers' order and back.
    for (size_t at = 0; at + 4 <= block.size(); at += 4) {
        std::swap(block[at], block[at + 3]);
        std::swap(block[at + 1], block[at + 2]);
    }
    return block;
}

// Runs the whole input through the cipher in one call and returns as many bytes as went in. The
// state must already be initialised with a key, and the callers pass whole blocks only.
std::vector<unsigned char> run_block(const cipher_kind &kind, unsigned char *state,
                                     std::vector<unsigned char> in, int encrypt)
{
    std::vector<unsigned char> out(in.size());
    EXPECT_EQ(kind.run(state, in.data(), out.data(), (int32_t)in.size(), encrypt), 0);
    return out;
}

using BlockCipher = EngineTest;

TEST_F(BlockCipher, BlowfishMatchesThePublishedVectors)
{
    // Eric Young's ECB vectors (key, plaintext, ciphertext), as Schneier publishes them.
    const char *vectors[][3] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    // The state is raw storage for whatever the cipher keeps there, and a plain byte array has no
    // alignment of its own, so it is asked for here.
    alignas(16) unsigned char state[CONN_CIPHER_STATE_SIZE];
    for (auto &v : vectors) {
        std::vector<unsigned char> key = hex(v[0]);
        ASSERT_EQ(cipher_blowfish.init(state, key.data(), 8, 1), 0);
        // Only the data blocks are swapped; the key goes in with its bytes in the published order.
        std::vector<unsigned char> plain = swap_halves(hex(v[1]));
        std::vector<unsigned char> sealed = run_block(cipher_blowfish, state, plain, 1);
        EXPECT_EQ(sealed, swap_halves(hex(v[2]))) << v[0];
        // For Blowfish one initialisation serves both directions: the state set up with 1 also
        // deciphers.
        EXPECT_EQ(run_block(cipher_blowfish, state, sealed, 0), plain);
        cipher_blowfish.release(state);
    }
}

TEST_F(BlockCipher, BlowfishKeysAreTakenCyclicallyAtEveryLength)
{
    // The variable-key-length vectors: the first n bytes of one key over FEDCBA9876543210.
    const std::vector<unsigned char> key = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    // A short key is repeated to fill the key schedule. Five bytes is the telling length, because
    // the key then starts over in the middle of a 32-bit word instead of at its edge.
    struct Case {
        int length;
        const char *cipher;
    } cases[] = {{4, "BE1E639408640F05"},
                 {5, "B39E44481BDB1E6E"},
                 {8, "E87A244E2CC85E82"},
                 {16, "93142887EE3BE15C"},
                 {24, "05044B62FA52D080"}};
    alignas(16) unsigned char state[CONN_CIPHER_STATE_SIZE];
    for (const Case &c : cases) {
        ASSERT_EQ(cipher_blowfish.init(state, key.data(), c.length, 1), 0);
        EXPECT_EQ(run_block(cipher_blowfish, state, swap_halves(hex("FEDCBA9876543210")), 1),
                  swap_halves(hex(c.cipher)))
            << c.length << "-byte key";
    }
    // 56 bytes, the longest key, beside OpenSSL's own ECB in its big-endian order.
    std::vector<unsigned char> long_key(56);
    // The cast keeps the low byte, and since 37 is odd the 56 key bytes all differ, so a skipped
    // or repeated one would change the result.
    for (int i = 0; i < 56; i++)
        long_key[(size_t)i] = (unsigned char)(i * 37 + 11);
    ASSERT_EQ(cipher_blowfish.init(state, long_key.data(), 56, 1), 0);
    BF_KEY reference;
    BF_set_key(&reference, 56, long_key.data());
    std::vector<unsigned char> block = hex("0011223344556677"), want(8);
    BF_ecb_encrypt(block.data(), want.data(), &reference, BF_ENCRYPT);
    // OpenSSL was given the block in its own order, so the input is swapped on the way in and its
    // answer is swapped before the comparison.
    EXPECT_EQ(run_block(cipher_blowfish, state, swap_halves(block), 1), swap_halves(want));
}

TEST_F(BlockCipher, RijndaelMatchesFips197AppendixC1)
{
    alignas(16) unsigned char state[CONN_CIPHER_STATE_SIZE];
    std::vector<unsigned char> key = hex("000102030405060708090a0b0c0d0e0f");
    std::vector<unsigned char> plain = hex("00112233445566778899aabbccddeeff");
    // The standard's vector holds for the key exactly as given, so the block function is set up
    // directly. Key formation would change it, for instance 0a into 01.
    ASSERT_EQ(rijndael_block_init(state, key.data(), 1), 0);
    EXPECT_EQ(run_block(cipher_rijndael, state, plain, 1), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    cipher_rijndael.release(state);
    // Unlike Blowfish above, this state is released and set up again with 0 before it deciphers.
    ASSERT_EQ(rijndael_block_init(state, key.data(), 0), 0);
    EXPECT_EQ(run_block(cipher_rijndael, state, hex("69c4e0d86a7b0430d8cdb78070b4c55a"), 0), plain);
    cipher_rijndael.release(state);
}

TEST_F(BlockCipher, RijndaelKeyFormationFoldsHexLettersIntoDigits)
{
    // Digits stay as they are and the letters a to f become 1 to 6: 'a' is 0x61, whose low four
    // bits are 1, so the byte ab turns into 12.
    std::vector<unsigned char> key = hex("0123456789abcdeffedcba9876543210");
    unsigned char formed[16];
    rijndael_form_key(key.data(), formed);
    EXPECT_EQ(std::vector<unsigned char>(formed, formed + 16),
              hex("01234567891234566543219876543210"));
    // The rule as written: the key in lower-case digits, each digit replaced by the low
    // four bits of its character code, read back as hexadecimal.
    std::vector<unsigned char> all(16);
    // The low digit of each byte is i and the high digit is (round + i) modulo 16, so the sixteen
    // rounds cover all 256 byte values, each once.
    for (int round = 0; round < 16; round++) {
        std::string digits;
        for (int i = 0; i < 16; i++) {
            all[(size_t)i] = (unsigned char)(round * 16 + i * 17);
            char pair[3];
            snprintf(pair, sizeof pair, "%02x", all[(size_t)i]);
            digits += (char)('0' + (pair[0] & 15));
            digits += (char)('0' + (pair[1] & 15));
        }
        rijndael_form_key(all.data(), formed);
        EXPECT_EQ(std::vector<unsigned char>(formed, formed + 16), hex(digits));
    }
}

using CipherRecords = EngineTest;

// Stands in for a finished key exchange. Both directions get the same bytes, counting up by 7 from
// the seed and wrapping at 256, so two ends given the same seed can read each other's records.
void set_keys(ConnDouble &end, unsigned char seed)
{
    for (int i = 0; i < CONN_KEY_MAX; i++)
        end.conn.send_key[i] = end.conn.recv_key[i] = (unsigned char)(seed + i * 7);
    end.conn.keyex_state = KEYEX_STATE_DONE;
}

TEST_F(CipherRecords, EncoderPadsWithOneToABlockOfZeros)
{
    // Padding is at least one byte and at most a whole block, so a plain length that already fills
    // its blocks grows by one more: 8 becomes 16 for Blowfish and 16 becomes 32 for Rijndael. The
    // last case, 8168, is 510 blocks and a half and ends at 8176.
    struct Case {
        uint32_t flags;
        qel_filter_fn encoder;
        const cipher_kind *kind;
        int plain;
        int32_t padded;
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, &cipher_blowfish, 7, 8},
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, &cipher_blowfish, 8, 16},
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, &cipher_blowfish, 1, 8},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, &cipher_rijndael, 16, 32},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, &cipher_rijndael, 15, 16},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, &cipher_rijndael, 8168, 8176},
    };
    for (const Case &c : cases) {
        ConnDouble end(c.flags, 16, 0, 16384, 16384);
        set_keys(end, 3);
        std::string plain((size_t)c.plain, 'p');
        for (size_t i = 0; i < plain.size(); i++)
            plain[i] = (char)(i * 13 + 1);
        ASSERT_TRUE(end.feed_plain_send(plain));
        // The encoder returns the bytes it queued, which are the padded body and the 8-byte
        // header.
        EXPECT_EQ(c.encoder(&end.conn, 1), c.padded + 8) << c.plain;
        std::string out = end.raw_out();
        ASSERT_EQ(out.size(), (size_t)c.padded + 8);
        // The header travels unenciphered: the padded length first, then the plain length, both
        // big-endian.
        EXPECT_EQ(out.substr(0, 8), be32(c.padded) + be32(c.plain));
        // Deciphered block by block with the send key: the plain bytes, then zeros.
        alignas(16) unsigned char state[CONN_CIPHER_STATE_SIZE];
        // Opens the body with the cipher itself instead of the decoder, so that a mistake shared
        // by encoder and decoder cannot hide.
        ASSERT_EQ(c.kind->init(state, end.conn.send_key, 16, 0), 0);
        std::vector<unsigned char> body(out.begin() + 8, out.end());
        std::vector<unsigned char> opened = run_block(*c.kind, state, body, 0);
        c.kind->release(state);
        EXPECT_EQ(std::string(opened.begin(), opened.begin() + c.plain), plain);
        EXPECT_EQ(std::string(opened.begin() + c.plain, opened.end()),
                  std::string((size_t)(c.padded - c.plain), '\0'));
        EXPECT_EQ(linbuf_used(&end.conn.plain_send), 0);
    }
}

TEST_F(CipherRecords, LongQueuesGoOutAsSeveralRecordsAndAFullOneNeverStalls)
{
    // The sizes sit around the record limits. 32752 pads to 32760 and 8168 to 8176, the longest
    // whole-block bodies the decoders accept. 70000 and 20000 exceed two such bodies, so they need
    // at least three records.
    struct Case {
        uint32_t flags;
        qel_filter_fn encoder;
        qel_filter_fn decoder;
        int32_t send;
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, blowfish_decoder, 1},
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, blowfish_decoder, 4096},
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, blowfish_decoder, 32752},
        {QEL_BLOCK_CIPHER_BLOWFISH, blowfish_encoder, blowfish_decoder, 70000},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, rijndael_decoder, 15},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, rijndael_decoder, 8168},
        {QEL_BLOCK_CIPHER_RIJNDAEL, rijndael_encoder, rijndael_decoder, 20000},
    };
    for (const Case &c : cases) {
        ConnDouble sender(c.flags, 32, 0, 1024, c.send);
        ConnDouble receiver(c.flags, 32, 1, 100000, 1024);
        set_keys(sender, 9);
        set_keys(receiver, 9);
        std::string plain((size_t)c.send, '\0');
        // The i / 251 term shifts the pattern as it goes on; i * 7 alone would repeat every 256
        // bytes and could hide lost or exchanged pieces.
        for (size_t i = 0; i < plain.size(); i++)
            plain[i] = (char)(i * 7 + i / 251);
        ASSERT_TRUE(sender.feed_plain_send(plain)) << "a full plain send buffer";
        std::string got;
        // The round limit and the check for progress turn a stalled encoder into a failed test
        // instead of an endless loop.
        for (int round = 0; round < 10 && linbuf_used(&sender.conn.plain_send) > 0; round++) {
            ASSERT_GT(c.encoder(&sender.conn, 1), 0) << c.send << " round " << round;
            pass(sender, receiver);
            // One call need not empty the queue, so the decoder runs until no raw bytes are left;
            // a return of 0 here would mean that it waits for bytes that are not coming.
            while (linbuf_used(&receiver.conn.raw_recv) > 0)
                ASSERT_GT(c.decoder(&receiver.conn, 1), 0);
        }
        EXPECT_EQ(receiver.plain_in(), plain) << c.send;
    }
}

TEST_F(CipherRecords, DecoderRefusalsAndWaitsLeaveBothQueuesAlone)
{
    const std::string body(64, 'b');
    // The cases fix the order of the checks. A negative or too large padded length is refused from
    // the header alone, so the peer cannot make the decoder wait for a body that would never fit.
    // Alignment and plain length are judged only when the body is complete: 12 waits with 11 bytes
    // present and is refused with 12, and 8184 waits although it is no multiple of 16.
    struct Case {
        qel_filter_fn decoder;
        std::string bytes;
        int want;
    } cases[] = {
        {blowfish_decoder, be32(-8) + be32(0), QEL_E_NEGATIVE_LENGTH},
        {blowfish_decoder, be32(32768) + be32(0), QEL_E_FULL}, // before its bytes arrive
        {blowfish_decoder, be32(32760) + be32(0), 0},          // allowed: waits for them
        {blowfish_decoder, be32(12) + be32(0) + body.substr(0, 11), 0},
        {blowfish_decoder, be32(12) + be32(0) + body.substr(0, 12), QEL_E_UNALIGNED_LENGTH},
        {blowfish_decoder, be32(8) + be32(9) + body.substr(0, 8), QEL_E_BAD_PLAIN_LENGTH},
        {blowfish_decoder, be32(8) + be32(-1) + body.substr(0, 8), QEL_E_BAD_PLAIN_LENGTH},
        {blowfish_decoder, be32(8) + be32(0).substr(0, 3), 0}, // one header byte short
        {rijndael_decoder, be32(8192) + be32(0), QEL_E_FULL},
        {rijndael_decoder, be32(8184) + be32(0), 0},
        {rijndael_decoder, be32(8) + be32(0) + body.substr(0, 8), QEL_E_UNALIGNED_LENGTH},
        {rijndael_decoder, be32(16) + be32(17) + body.substr(0, 16), QEL_E_BAD_PLAIN_LENGTH},
    };
    for (const Case &c : cases) {
        uint32_t flags =
            c.decoder == blowfish_decoder ? QEL_BLOCK_CIPHER_BLOWFISH : QEL_BLOCK_CIPHER_RIJNDAEL;
        ConnDouble end(flags, 16, 1);
        set_keys(end, 1);
        ASSERT_TRUE(end.feed_raw(c.bytes));
        EXPECT_EQ(c.decoder(&end.conn, 1), c.want) << c.bytes.size() << " bytes";
        // Neither a refusal nor a wait may consume input: the same bytes must be there for the
        // next call.
        EXPECT_EQ(ConnDouble::bytes_of(end.conn.raw_recv), c.bytes);
        EXPECT_EQ(end.plain_in(), "");
        // The cipher state is set up only for a record that has passed the checks, so none exists
        // yet.
        EXPECT_FALSE(end.conn.decoder_initialized);
    }
}

TEST_F(CipherRecords, EmptyRecordIsTakenAndDeliversNothing)
{
    ConnDouble end(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    set_keys(end, 5);
    // One record with a plain length of 0, followed by the first four bytes of another header. The
    // body is arbitrary, since none of its deciphered bytes are delivered.
    ASSERT_TRUE(end.feed_raw(be32(8) + be32(0) + std::string(8, 'z') + be32(8)));
    EXPECT_EQ(blowfish_decoder(&end.conn, 1), 0);
    // The decoder returns 0 both for an empty record and for a wait; what is left in the raw queue
    // tells them apart.
    EXPECT_EQ(ConnDouble::bytes_of(end.conn.raw_recv), be32(8)) << "the record is consumed";
    EXPECT_EQ(end.plain_in(), "");
    EXPECT_TRUE(log_capture::has("Note:10010 init blowfish decoder on fd:-1\n"));
}

TEST_F(CipherRecords, RecordArrivingByteByByteOpensWithItsLastByte)
{
    ConnDouble sender(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 0), receiver(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 1);
    set_keys(sender, 8);
    set_keys(receiver, 8);
    ASSERT_TRUE(sender.feed_plain_send("twenty plain bytes.."));
    // Twenty bytes are padded to 32, and the header adds 8.
    ASSERT_EQ(rijndael_encoder(&sender.conn, 1), 40);
    // After each of the first 39 bytes the decoder must report a wait and leave all i bytes
    // queued; the fortieth, passed below, releases the text.
    for (int i = 1; i < 40; i++) {
        pass(sender, receiver, 1);
        ASSERT_EQ(rijndael_decoder(&receiver.conn, 1), 0);
        ASSERT_EQ(linbuf_used(&receiver.conn.raw_recv), i);
    }
    pass(sender, receiver, 1);
    EXPECT_EQ(rijndael_decoder(&receiver.conn, 1), 20);
    EXPECT_EQ(receiver.plain_in(), "twenty plain bytes..");
    EXPECT_EQ(linbuf_used(&receiver.conn.raw_recv), 0);
}

TEST_F(CipherRecords, RecordLargerThanTheFreeRoomGoesOnAsTheParserMakesRoom)
{
    ConnDouble sender(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0, 4096, 4096);
    // The receiver has room for just 1000 plain bytes, so the first record cannot be delivered in
    // one piece.
    ConnDouble receiver(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1, 1000, 1024);
    set_keys(sender, 2);
    set_keys(receiver, 2);
    std::string first(3000, '\0'), second = "second record";
    for (size_t i = 0; i < first.size(); i++)
        first[i] = (char)('a' + i % 26);
    ASSERT_TRUE(sender.feed_plain_send(first));
    ASSERT_GT(blowfish_encoder(&sender.conn, 1), 0);
    ASSERT_TRUE(sender.feed_plain_send(second));
    ASSERT_GT(blowfish_encoder(&sender.conn, 1), 0);
    pass(sender, receiver);
    // Takes 4 of the 1000 bytes, which leaves the 996 that the first round must deliver.
    ASSERT_TRUE(linbuf_append(&receiver.conn.plain_recv, "held", 4) == 4); // the parser's
    std::string delivered;
    // Plays the parser: each round takes what has arrived and drops it, which makes the room the
    // next call fills. The second record may only follow when the first is through, and the limit
    // of 20 ends the test if nothing moves.
    for (int round = 0; round < 20; round++) {
        int got = blowfish_decoder(&receiver.conn, 1);
        ASSERT_GE(got, 0);
        delivered += receiver.plain_in();
        receiver.drop(receiver.conn.plain_recv);
        if (round == 0) {
            EXPECT_EQ(got, 996) << "what fits now, not a wait for all 3000";
        }
    }
    EXPECT_EQ(delivered, "held" + first + second);
    EXPECT_EQ(linbuf_used(&receiver.conn.raw_recv), 0) << "padding dropped";

    // With no room at all the record waits untouched.
    ASSERT_TRUE(sender.feed_plain_send("late"));
    ASSERT_GT(blowfish_encoder(&sender.conn, 1), 0);
    pass(sender, receiver);
    std::string fill(1000, 'f');
    // Fills the plain queue to its last byte, so not even part of the record can be opened.
    ASSERT_EQ(linbuf_append(&receiver.conn.plain_recv, fill.data(), 1000), 1000);
    int32_t raw = linbuf_used(&receiver.conn.raw_recv);
    EXPECT_EQ(blowfish_decoder(&receiver.conn, 1), 0);
    EXPECT_EQ(linbuf_used(&receiver.conn.raw_recv), raw);
}

TEST_F(CipherRecords, EachDirectionIsSetUpOnceWithItsNote)
{
    ConnDouble a(QEL_BLOCK_CIPHER_RIJNDAEL, 32, 0), b(QEL_BLOCK_CIPHER_RIJNDAEL, 32, 1);
    set_keys(a, 4);
    set_keys(b, 4);
    // Three records over the same connections: a set-up repeated for each record would repeat the
    // notes as well.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(a.feed_plain_send("abc"));
        ASSERT_EQ(rijndael_encoder(&a.conn, 1), 24);
        pass(a, b);
        ASSERT_EQ(rijndael_decoder(&b.conn, 1), 3);
    }
    EXPECT_EQ(b.plain_in(), "abcabcabc");
    std::string log = log_capture::text();
    // A second copy of the line would move the last occurrence away from the first.
    EXPECT_EQ(log.find("Note:10013 init rijndael encoder on fd:-1\n"),
              log.rfind("Note:10013 init rijndael encoder"));
    // The decoder's note spells the cipher "rijindael", unlike the encoder's, and the search has
    // to match the text as it is written.
    EXPECT_NE(log.find("Note:10012 init rijindael decoder on fd:-1\n"), std::string::npos);
    EXPECT_EQ(log.find("Note:10012"), log.rfind("Note:10012"));
}

TEST_F(CipherRecords, RijndaelUsesOnlyTheFirst16KeyBytes)
{
    ConnDouble a(QEL_BLOCK_CIPHER_RIJNDAEL, 32, 0), b(QEL_BLOCK_CIPHER_RIJNDAEL, 32, 0);
    set_keys(a, 6);
    set_keys(b, 6);
    // Inverts the second half of the 32-byte key at one end only; if any of it were used, the two
    // outputs would differ.
    for (int i = 16; i < 32; i++)
        b.conn.send_key[i] ^= 0xff;
    for (ConnDouble *end : {&a, &b}) {
        ASSERT_TRUE(end->feed_plain_send("same plain text"));
        ASSERT_EQ(rijndael_encoder(&end->conn, 1), 24);
    }
    // Equal output also requires that the encoder adds nothing that varies between connections.
    EXPECT_EQ(a.raw_out(), b.raw_out());
}

TEST_F(CipherRecords, RawBuffersHoldTheLargestRecordAndTheKeyExchange)
{
    // Sending needs the plain size, 8 for the header and up to a block of padding: 1024 gives 1040
    // for Blowfish and 1048 for Rijndael. Receiving needs the larger of the plain size plus 8 and
    // the longest accepted record with its header, 32760 + 8 or 8184 + 8. A direction left without
    // a cipher needs no padding, so ONLY_RECV sends with 1032. With ONLY_SEND the raw receive size
    // is 2122 for both plain sizes.
    struct Case {
        uint32_t flags;
        int32_t plain, raw_recv, raw_send;
    } cases[] = {
        {0, 1024, 1032, 1032},
        {QEL_BLOCK_CIPHER_BLOWFISH, 1024, 32768, 1040},
        {QEL_BLOCK_CIPHER_BLOWFISH, 65536, 65544, 65552},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 1024, 8192, 1048},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 65536, 65544, 65560},
        {QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_ONLY_RECV, 1024, 32768, 1032},
        {QEL_BLOCK_CIPHER_RIJNDAEL | QEL_BLOCK_CIPHER_ONLY_SEND, 1024, 2122, 1048},
        {QEL_BLOCK_CIPHER_ONLY_SEND, 100, 2122, 108},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cipher_raw_recv_size(c.flags, c.plain), c.raw_recv) << c.flags;
        EXPECT_EQ(cipher_raw_send_size(c.flags, c.plain), c.raw_send) << c.flags;
    }
}

TEST_F(CipherRecords, ReleaseWipesTheKeyMaterial)
{
    ConnDouble a(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 0);
    set_keys(a, 1);
    // Puts something in the field, so that the zero checked below comes from the release.
    strcpy(a.conn.keyex_private, "0123456789abcdef0123456789abcdef01234567");
    ASSERT_TRUE(a.feed_plain_send("x"));
    // The cipher state is made with the first record, so one has to be sent before there is a
    // context to free.
    ASSERT_GT(rijndael_encoder(&a.conn, 1), 0);
    cipher_conn_release(&a.conn); // frees the EVP context (the leak checker watches)
    EXPECT_FALSE(a.conn.encoder_initialized);
    EXPECT_EQ(a.conn.keyex_private[0], 0);
    // The OR of the two bytes is zero only if both are, so one check covers both keys over their
    // full length, including the part a 16-byte key does not use.
    for (int i = 0; i < CONN_KEY_MAX; i++)
        EXPECT_EQ(a.conn.send_key[i] | a.conn.recv_key[i], 0);
}

} // namespace
