// The key exchange on two connection doubles: the group, the number texts, the three
// messages, both state machines with their refusals and limits, and the keys they leave.
#include "engine/keyex.h"
#include "engine/keyex_group.h"
#include "tests/unit/engine/conn_double.h"
#include "tests/unit/engine/engine_test.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <string>
#include <vector>

namespace
{

// Drives the client and server state machines over paired ConnDouble objects, with pass carrying
// the raw bytes of one end to the other. The client's hello puts it in the busy state; the server
// answers with its parameters; the client checks them, sets its keys and sends its public value;
// the second server step sets the matching keys. Many tests skip part of that order by setting
// keyex_state by hand and feeding bytes built with be32, text_message and params. The rest check
// the number helpers alone, and the group check with the verdicts it remembers between calls.
std::string modexp(const char *base, const char *modulus, const char *exponent, int cap = 1024)
{
    std::vector<char> out((size_t)cap);
    EXPECT_EQ(modexp_hex(base, modulus, exponent, out.data(), cap), 0);
    // The string is built from the text up to its terminator before the vector is destroyed.
    return out.data();
}

std::string text_message(int32_t length, const std::string &text)
{
    // The text goes out without a terminator, so the length in front is all the receiver has to
    // find its end.
    return be32(length) + text;
}

// Server parameters as a peer might send them.
std::string params(int32_t status, const std::string &g, const std::string &p, const std::string &y)
{
    // The order is status, generator, modulus, public value, and each of the three texts has its
    // own length in front.
    return be32(status) + text_message((int32_t)g.size(), g) + text_message((int32_t)p.size(), p) +
           text_message((int32_t)y.size(), y);
}

struct Keyex : EngineTest {
    // Runs the whole exchange between the two ends; false when a step failed.
    static bool negotiate(ConnDouble &server, ConnDouble &client)
    {
        if (keyex_start_client(&client.conn) != 0) return false;
        // A step reads what has already arrived in its own raw receive buffer, so each one needs
        // the other end's bytes passed over first.
        pass(client, server);
        if (keyex_server_step(&server.conn) != 0) return false;
        pass(server, client);
        if (keyex_client_step(&client.conn) != 0) return false;
        pass(client, server);
        return keyex_server_step(&server.conn) == 0;
    }
};

TEST_F(Keyex, ModulusIsTheSecondOakleyGroup)
{
    ASSERT_EQ(strlen(keyex_modulus), 256u);
    EXPECT_EQ(std::string(keyex_modulus).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_STREQ(keyex_generator, "2");
    BIGNUM *ours = nullptr;
    // The return value is the number of digits read. 256 means the whole text was taken as
    // hexadecimal, which is 1024 bits at four bits a digit.
    ASSERT_EQ(BN_hex2bn(&ours, keyex_modulus), 256);
    BIGNUM *published = BN_get_rfc2409_prime_1024(nullptr); // OpenSSL's copy of RFC 2409
    EXPECT_EQ(BN_cmp(ours, published), 0);
    EXPECT_EQ(BN_num_bits(ours), 1024);
    BN_CTX *ctx = BN_CTX_new();
    EXPECT_EQ(BN_check_prime(ours, ctx, nullptr), 1);
    BIGNUM *half = BN_dup(ours); // a safe prime: (p - 1) / 2 is prime too
    // The prime is odd, so p - 1 is even and the shift right by one bit loses nothing.
    BN_sub_word(half, 1);
    BN_rshift1(half, half);
    EXPECT_EQ(BN_check_prime(half, ctx, nullptr), 1);
    char *p_minus_1 = BN_bn2hex(half);
    // half holds (p - 1) / 2 up to here. Doubling it gives p - 1 again, the exponent for the last
    // check.
    BN_lshift1(half, half);
    OPENSSL_free(p_minus_1);
    p_minus_1 = BN_bn2hex(half);
    EXPECT_EQ(modexp("2", keyex_modulus, p_minus_1), "01"); // Fermat: 2^(p-1) mod p = 1
    OPENSSL_free(p_minus_1);
    BN_free(half);
    BN_CTX_free(ctx);
    BN_free(published);
    BN_free(ours);
}

// Results come in whole bytes, two digits each: 2^5 = 32 leaves 6 mod 13 and is written "06", and
// 256 is written "0100". Zero is the exception, a single "0", which is also the answer for a
// modulus below 2.
TEST_F(Keyex, ModexpWritesUpperCaseBytesWithoutLeadingZeroBytes)
{
    struct Case {
        const char *base, *modulus, *exponent, *want;
    } cases[] = {
        {"2", "d", "5", "06"},    // 32 mod 13
        {"ff", "3e8", "1", "FF"}, // 255 mod 1000
        {"100", "10000", "1", "0100"},
        {"5", "7", "0", "01"},
        {"0", "7", "3", "0"},  // zero is "0"
        {"5", "1", "3", "0"},  // no group below 2
        {"5", "0", "3", "0"},  // a hostile modulus of zero
        {"5", "-7", "3", "0"}, // or a negative one
        {"zz", "7", "3", "0"}, // a text that is no number counts as zero
        {"", "", "", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(modexp(c.base, c.modulus, c.exponent), c.want)
            << c.base << "^" << c.exponent << " mod " << c.modulus;
    // The result "0100" needs five characters with its terminator. Three leave room for the first
    // two digits, and the call still returns 0, so a caller can't tell a cut result from a full
    // one by the code.
    EXPECT_EQ(modexp("100", "10000", "1", 3), "01"); // cut to capacity - 1
    char out[4];
    // With no capacity there is no room even for the terminator, so this is refused instead of
    // cut.
    EXPECT_EQ(modexp_hex("1", "2", "3", out, 0), QEL_E_INVAL);
}

// The digits are taken in pairs after an optional 0x, up to n bytes. "abc" gives ab and then c0,
// yet a single digit on its own gives nothing, with or without the prefix.
TEST_F(Keyex, HexToBytesCases)
{
    struct Case {
        const char *text;
        int n;
        std::vector<int> want; // the first bytes of an area that starts as ee ee ee ee
        int written;
    } cases[] = {
        {"0x0102", 2, {0x01, 0x02, 0xee, 0xee}, 2}, {"0X0a0B", 4, {0x0a, 0x0b, 0xee, 0xee}, 2},
        {"123456", 2, {0x12, 0x34, 0xee, 0xee}, 2}, // stops at n
        {"abc", 4, {0xab, 0xc0, 0xee, 0xee}, 2},    // odd: last digit is a high nibble
        {"zz1g", 4, {0x00, 0x10, 0xee, 0xee}, 2},   // other characters count as 0
        {"A", 4, {0xee, 0xee, 0xee, 0xee}, 0},      // one character: nothing
        {"0x5", 4, {0xee, 0xee, 0xee, 0xee}, 0},    {"", 4, {0xee, 0xee, 0xee, 0xee}, 0},
        {"FFFF", 0, {0xee, 0xee, 0xee, 0xee}, 0},
    };
    for (const Case &c : cases) {
        // The ee filler shows which bytes were left alone, since the function must not write past
        // the count it returns.
        unsigned char area[4] = {0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(hex_to_bytes(area, c.n, c.text), c.written) << c.text;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(area[i], c.want[(size_t)i]) << c.text << " byte " << i;
    }
}

TEST_F(Keyex, ExchangeLeavesTheSameKeyInBothEndsAndCountsIt)
{
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
    ASSERT_TRUE(server.ok && client.ok);
    // This counter belongs to the whole process and earlier tests may have raised it, so the
    // difference is checked below.
    uint32_t engine_before = tcp_keyex_completed;
    ASSERT_EQ(keyex_start_client(&client.conn), 0);
    // The hello is eight bytes: version 0 and the key length, 16.
    EXPECT_EQ(client.raw_out(), be32(0) + be32(16));
    EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_BUSY);
    pass(client, server);
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    EXPECT_EQ(server.conn.keyex_state, KEYEX_STATE_BUSY);
    EXPECT_EQ(linbuf_used(&server.conn.raw_recv), 0) << "the hello is consumed";
    std::string y = server.conn.keyex_public;
    EXPECT_EQ(server.raw_out(), params(0, "2", keyex_modulus, y));
    EXPECT_EQ(y.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The private exponent is 40 hexadecimal digits, which is 160 bits.
    EXPECT_EQ(strlen(server.conn.keyex_private), 40u);
    pass(server, client);
    ASSERT_EQ(keyex_client_step(&client.conn), 0);
    // The client is done as soon as it has queued its value, while the server is still busy and
    // has no key until that value arrives.
    EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_DONE);
    EXPECT_TRUE(
        log_capture::has("Note:10332 key exchange: encryption negotiation is done on fd -1"));
    std::string x = client.conn.keyex_public;
    EXPECT_EQ(client.raw_out(), text_message((int32_t)x.size(), x));
    EXPECT_EQ(std::string(client.conn.keyex_peer_public), y);
    EXPECT_STREQ(client.conn.keyex_modulus, keyex_modulus);
    pass(client, server);
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    EXPECT_EQ(server.conn.keyex_state, KEYEX_STATE_DONE);
    EXPECT_TRUE(
        log_capture::has("Note:10331 key exchange: encryption negotiation is done on fd -1"));

    // Z = y ^ x mod p worked out by OpenSSL beside our texts; the key is its first 16 bytes.
    std::string z = modexp(y.c_str(), keyex_modulus, client.conn.keyex_private);
    // Both ends reach the same number because (g^y)^x and (g^x)^y are equal mod p.
    EXPECT_EQ(z, modexp(x.c_str(), keyex_modulus, server.conn.keyex_private));
    unsigned char want[16];
    // Z has no leading zero bytes in its text, so the key starts at its first non-zero byte. An
    // end that kept such bytes would get a different key whenever Z is short.
    ASSERT_EQ(hex_to_bytes(want, 16, z.c_str()), 16);
    for (ConnDouble *end : {&server, &client}) {
        EXPECT_EQ(memcmp(end->conn.send_key, want, 16), 0);
        EXPECT_EQ(memcmp(end->conn.recv_key, want, 16), 0);
        EXPECT_EQ(end->context.keyex_completed, 1u);
    }
    // Both ends live in this process, so one exchange adds two to the process-wide counter but one
    // to each context.
    EXPECT_EQ(tcp_keyex_completed, engine_before + 2);
    EXPECT_EQ(keyex_server_step(&server.conn), QEL_E_BUG); // done: no more steps
    EXPECT_EQ(keyex_client_step(&client.conn), QEL_E_BUG);
}

TEST_F(Keyex, TwoExchangesDrawDifferentExponentsAndKeys)
{
    ConnDouble s1(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 1), c1(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 0);
    ConnDouble s2(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 1), c2(QEL_BLOCK_CIPHER_RIJNDAEL, 16, 0);
    ASSERT_TRUE(negotiate(s1, c1));
    ASSERT_TRUE(negotiate(s2, c2));
    // Fresh exponents per exchange are what keep the keys apart, since all four ends use the same
    // group.
    EXPECT_STRNE(s1.conn.keyex_private, s2.conn.keyex_private);
    EXPECT_STRNE(c1.conn.keyex_private, c2.conn.keyex_private);
    EXPECT_NE(memcmp(s1.conn.send_key, s2.conn.send_key, 16), 0);
}

// A server that dislikes the hello does not fail. It logs the reason, puts it in the status and
// sends the parameters as usual, then stays busy; the client is the end that gives up.
TEST_F(Keyex, MismatchesStillGetFullParametersAndTheClientRefuses)
{
    struct Case {
        int32_t version, key_length, status;
        const char *line;
    } cases[] = {
        {1, 16, KEYEX_BAD_VERSION, "Note:10333 key exchange: bad encryption version 1\n"},
        {0, 8, KEYEX_BAD_SECRET_LENGTH, "Note:10334 key exchange: bad secret key length: 8\n"},
    };
    for (const Case &c : cases) {
        log_capture::text().clear();
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
        ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, c.key_length, 0);
        // The hello is written by hand, because keyex_start_client sends version 0 and could not
        // produce the first case.
        server.feed_raw(be32(c.version) + be32(c.key_length));
        ASSERT_EQ(keyex_server_step(&server.conn), 0);
        EXPECT_TRUE(log_capture::has(c.line)) << log_capture::text();
        EXPECT_EQ(server.conn.keyex_state, KEYEX_STATE_BUSY);
        EXPECT_EQ(server.raw_out(), params(c.status, "2", keyex_modulus, server.conn.keyex_public));
        // The client has not sent a hello in this test, so its state must be moved on before it
        // can take the parameters.
        client.conn.keyex_state = KEYEX_STATE_BUSY;
        pass(server, client);
        EXPECT_EQ(keyex_client_step(&client.conn), QEL_E_KEYEX_REFUSED);
        EXPECT_EQ(qel_errno, QEL_E_KEYEX_REFUSED);
        EXPECT_EQ(client.raw_out(), "") << "a failing step sends nothing";
        EXPECT_EQ(client.context.keyex_completed, 0u);
    }
}

TEST_F(Keyex, ServerParametersInPiecesWaitForTheirLastByte)
{
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
    ASSERT_EQ(keyex_start_client(&client.conn), 0);
    pass(client, server);
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    client.drop(client.conn.raw_send);
    size_t total = server.raw_out().size();
    // The loop stops one byte short of the whole message, and each early step must return 0 and
    // change nothing. With a 256-digit public value the message is 4 + 5 + 260 + 260 = 529 bytes
    // long.
    for (size_t i = 1; i < total; i++) {
        pass(server, client, 1);
        ASSERT_EQ(keyex_client_step(&client.conn), 0) << i;
        ASSERT_EQ(client.conn.keyex_state, KEYEX_STATE_BUSY) << i;
        ASSERT_EQ(client.raw_out(), "");
    }
    pass(server, client, 1);
    EXPECT_EQ(keyex_client_step(&client.conn), 0);
    EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_DONE);
}

// A bad length is refused when its four bytes are in, not when the text it announces is complete.
// The zero padding brings the refused cases to 16 bytes or more, the size of the four numbers
// alone, while the last case stops at 15 and waits. Lengths of 62 and 1022 are the largest
// accepted.
TEST_F(Keyex, ParameterLengthsAreCheckedAsSoonAsEachArrives)
{
    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {be32(0) + be32(63) + std::string(8, '\0'), QEL_E_FULL},                   // Lg above 62
        {be32(0) + be32(-1) + std::string(8, '\0'), QEL_E_FULL},                   // Lg negative
        {be32(0) + be32(1) + "2" + be32(1023) + std::string(4, '\0'), QEL_E_FULL}, // Lp
        {be32(0) + be32(1) + "2" + be32(1) + "7" + be32(1023) + std::string(3, '\0'),
         QEL_E_FULL}, // Ly
        {be32(0) + be32(62) + std::string(62, '2') + be32(1022) + std::string(4, '\0'), 0},
        {be32(9) + be32(1) + "2" + be32(1) + "7" + std::string(2, '\0'),
         QEL_E_KEYEX_REFUSED},                               // any status but 0
        {be32(0) + be32(1) + "2" + std::string(6, '\0'), 0}, // 15 bytes: wait
    };
    for (const Case &c : cases) {
        ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
        client.conn.keyex_state = KEYEX_STATE_BUSY;
        client.feed_raw(c.bytes);
        EXPECT_EQ(keyex_client_step(&client.conn), c.want) << c.bytes.size() << " bytes";
        // Even a refusal leaves the state busy, so the return value is what tells a failed step
        // from one that waits.
        EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_BUSY);
        EXPECT_EQ(client.raw_out(), "");
    }
}

TEST_F(Keyex, ClientValueLengthOutOfRangeFailsBeforeItsBytesArrive)
{
    for (int32_t length : {-1, 1023}) {
        log_capture::text().clear();
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
        // A busy server takes the next bytes as the client's value, so no hello is needed here.
        server.conn.keyex_state = KEYEX_STATE_BUSY;
        server.feed_raw(be32(length));
        EXPECT_EQ(keyex_server_step(&server.conn), QEL_E_KEYEX_REFUSED);
        EXPECT_TRUE(log_capture::has("Note:10330 key exchange: bad client public key length: " +
                                     std::to_string(length) + "\n"));
    }
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    server.conn.keyex_state = KEYEX_STATE_BUSY;
    // Two of the 1022 announced bytes have arrived: the length passes and the step returns 0
    // without finishing.
    server.feed_raw(be32(1022) + "AB");
    EXPECT_EQ(keyex_server_step(&server.conn), 0) << "1022 is allowed: wait for its bytes";
}

TEST_F(Keyex, ServerWants800FreeBytesWhenItAnswersTheHello)
{
    // Blowfish raw send buffers are 16 bytes above the plain ones.
    for (int32_t send : {783, 784}) {
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1, 4096, send);
        ASSERT_EQ(linbuf_space(&server.conn.raw_send), send + 16);
        server.feed_raw(be32(0) + be32(16));
        int want = send == 783 ? QEL_E_KEYEX_NO_SPACE : 0;
        EXPECT_EQ(keyex_server_step(&server.conn), want) << send + 16 << " free";
        EXPECT_EQ(server.raw_out().empty(), want != 0);
    }
}

TEST_F(Keyex, ClientWithoutRoomForItsValueFailsWithTheKeysAlreadySet)
{
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0, 4096, 100); // raw send 116 bytes
    ASSERT_EQ(keyex_start_client(&client.conn), 0);
    pass(client, server);
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    pass(server, client);
    // The hello fitted into 116 bytes, but the value with its length takes about 260. The step
    // sets the keys before it tries to send, so the exchange counts as completed although the step
    // fails.
    EXPECT_EQ(keyex_client_step(&client.conn), QEL_E_KEYEX_NO_SPACE);
    EXPECT_EQ(client.context.keyex_completed, 1u);
    EXPECT_EQ(client.raw_out(), "");
}

TEST_F(Keyex, BytesAfterTheClientValueStayForTheDecoder)
{
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
    ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
    ASSERT_EQ(keyex_start_client(&client.conn), 0);
    pass(client, server);
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    pass(server, client);
    ASSERT_EQ(keyex_client_step(&client.conn), 0);
    pass(client, server);
    // The client may send more right behind its value, so the server must consume the length and
    // the value and not a byte beyond them.
    server.feed_raw("xyz");
    ASSERT_EQ(keyex_server_step(&server.conn), 0);
    EXPECT_EQ(ConnDouble::bytes_of(server.conn.raw_recv), "xyz");
}

TEST_F(Keyex, ZeroKeyLengthCompletesWithoutWritingAKeyByte)
{
    ConnDouble server(QEL_BLOCK_CIPHER_ONLY_RECV, 0, 1);
    ConnDouble client(QEL_BLOCK_CIPHER_ONLY_SEND, 0, 0);
    // The filler would change if a key were written. The arrays checked are for the direction each
    // end does not encrypt, the server's sending and the client's receiving.
    memset(server.conn.send_key, 0xaa, CONN_KEY_MAX);
    memset(client.conn.recv_key, 0xaa, CONN_KEY_MAX);
    ASSERT_TRUE(negotiate(server, client));
    EXPECT_EQ(server.conn.keyex_state, KEYEX_STATE_DONE);
    EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_DONE);
    for (int i = 0; i < CONN_KEY_MAX; i++) {
        EXPECT_EQ(server.conn.send_key[i], 0xaa);
        EXPECT_EQ(client.conn.recv_key[i], 0xaa);
    }
}

TEST_F(Keyex, KeyLongerThanTheSharedSecretIsPaddedWithZeros)
{
    ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 56, 1);
    memset(server.conn.send_key, 0xaa, CONN_KEY_MAX);
    // The key is set directly, without an exchange. The text "0102" supplies two of the 56 bytes
    // and the other 54 become zero.
    conn_set_secret_key(&server.conn, "0102");
    EXPECT_EQ(server.conn.send_key[0], 1);
    EXPECT_EQ(server.conn.send_key[1], 2);
    for (int i = 2; i < 56; i++)
        EXPECT_EQ(server.conn.send_key[i], 0) << i;
    EXPECT_EQ(server.conn.send_key[56], 0xaa) << "beyond L nothing is touched";
}

TEST_F(Keyex, AcceptwatcherHearsOfTheDoneExchangeAndMayRefuseIt)
{
    // These are static so that the lambda can use them without a capture, which lets it convert to
    // a plain function pointer.
    static uint32_t seen;
    static int answer;
    auto watcher = [](qel_conn *, uint32_t serial) -> int {
        seen = serial;
        return answer;
    };
    for (int result : {0, -77}) {
        seen = 0;
        // The watcher's answer becomes the result of the server's last step, so -77 has to come
        // back unchanged.
        answer = result;
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
        ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
        server.conn.serial = 42;
        server.conn.acceptwatcher = watcher;
        ASSERT_EQ(keyex_start_client(&client.conn), 0);
        pass(client, server);
        ASSERT_EQ(keyex_server_step(&server.conn), 0);
        EXPECT_EQ(seen, 0u) << "not at the hello";
        pass(server, client);
        ASSERT_EQ(keyex_client_step(&client.conn), 0);
        pass(client, server);
        EXPECT_EQ(keyex_server_step(&server.conn), result);
        EXPECT_EQ(seen, 42u);
    }
}

TEST_F(Keyex, StartWithoutRoomForTheHelloIsFull)
{
    ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0, 4096, 1);
    // A plain size of 1 gives 17 raw bytes, and 13 of filler leave 4. The eight-byte hello does
    // not fit, and the client must stay idle instead of waiting for an answer to something it did
    // not send.
    std::string filler(17 - 4, 'f'); // raw send 17 bytes; leave 4 free
    linbuf_append(&client.conn.raw_send, filler.data(), (int32_t)filler.size());
    EXPECT_EQ(keyex_start_client(&client.conn), QEL_E_FULL);
    EXPECT_EQ(client.conn.keyex_state, KEYEX_STATE_IDLE);
}

} // namespace

namespace
{

// p - k for the engine's modulus, as upper-case text.
std::string modulus_minus(unsigned long k)
{
    BIGNUM *p = nullptr;
    BN_hex2bn(&p, keyex_modulus);
    BN_sub_word(p, k);
    char *text = BN_bn2hex(p);
    // OpenSSL allocated the text, so it is copied first and then released with OPENSSL_free.
    std::string out = text;
    OPENSSL_free(text);
    BN_free(p);
    return out;
}

// With 0, 1, p - 1 or p as the peer's value, the shared secret could be nothing but 0, 1 or p - 1,
// whatever the exponent. Texts that are not plain hexadecimal are refused as well, although
// modexp_hex would take them as numbers. Leading zeros change nothing: "02" is accepted like "2".
TEST_F(Keyex, ServerRefusesAClientValueOutsideTwoToPMinusTwo)
{
    struct Case {
        std::string value;
        bool accepted;
    } cases[] = {
        {"0", false},
        {"1", false},
        {"01", false},
        {modulus_minus(1), false},
        {keyex_modulus, false},
        {"", false},
        {"2G", false},
        {"-5", false},
        {"2", true},
        {"02", true},
        {modulus_minus(2), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        log_capture::text().clear();
        ConnDouble server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 1);
        ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
        ASSERT_EQ(keyex_start_client(&client.conn), 0);
        pass(client, server);
        ASSERT_EQ(keyex_server_step(&server.conn), 0);
        // The client double supplies the hello alone. Its public value is replaced by the text of
        // the case.
        server.feed_raw(text_message((int32_t)c.value.size(), c.value));
        EXPECT_EQ(keyex_server_step(&server.conn), c.accepted ? 0 : QEL_E_KEYEX_REFUSED);
        EXPECT_EQ(server.conn.keyex_state == KEYEX_STATE_DONE, c.accepted);
        EXPECT_EQ(server.context.keyex_completed, c.accepted ? 1u : 0u);
        EXPECT_EQ(log_capture::has("Note:10335 key exchange: client public value out of range\n"),
                  !c.accepted);
    }
}

// A number as upper-case hexadecimal text; frees it.
std::string text_of(BIGNUM *n)
{
    // The number is used up here, so a call that returns a new BIGNUM can be passed in directly.
    char *text = BN_bn2hex(n);
    std::string out = text;
    OPENSSL_free(text);
    BN_free(n);
    return out;
}

// Another 1024-bit safe prime (openssl dhparam -2 1024), whose subgroup 2 generates.
const char other_safe_1024[] =
    "a8fa4e3ab9aafafc9a3f45bf1f2248e5fae810f49c5669dcbb9f9853a7dc37fe30314077e18c3c36b90e20db"
    "b2a39fa682c91022d211d1cb22603f98b2af0aeef6bd1317a00662ae6402f9aa3cc5997e4f184abaeb152073"
    "2967f69111ac03774c738c0cce4f7a8a31eafe2748c40815e00e07577da9381972b9aba5b81b58af";

// A random 1024-bit prime p whose (p - 1) / 2 is not prime (a new one each run).
std::string prime_not_safe()
{
    BIGNUM *p = BN_new();
    BN_CTX *context = BN_CTX_new();
    BIGNUM *q = BN_new();
    do {
        EXPECT_EQ(BN_generate_prime_ex(p, 1024, 0, nullptr, nullptr, nullptr), 1);
        // p is odd, so the shift gives (p - 1) / 2 exactly. The loop draws again in the rare case
        // that this is prime too.
        BN_rshift1(q, p);
    } while (BN_check_prime(q, context, nullptr) == 1);
    BN_free(q);
    BN_CTX_free(context);
    return text_of(p);
}

// A generator g must give g^q = 1 with q = (p - 1) / 2. 4 does so for any odd prime, because 4^q =
// 2^(p-1), so that check alone cannot expose an unsuitable modulus. Hexadecimal 17 is 23, a safe
// prime with 2^11 = 1 mod 23, and fails on size alone. 1 passes the power check trivially and
// needs its own refusal.
TEST_F(Keyex, ClientAcceptsSafeGroupsOfEnoughBitsAndAValueInside)
{
    // The exponent is read as hexadecimal. Any value strictly between 1 and p - 1 would serve.
    std::string y = modexp("2", keyex_modulus, "1234567");
    std::string upper = keyex_modulus;
    for (char &ch : upper)
        ch = (char)toupper((unsigned char)ch);
    std::string group14 = text_of(BN_get_rfc3526_prime_2048(nullptr));
    std::string group1 = text_of(BN_get_rfc2409_prime_768(nullptr));
    std::string weak = prime_not_safe();
    auto value_in = [](const std::string &p) { return modexp("2", p.c_str(), "1234567"); };
    struct Case {
        std::string g, p, y;
        int want;
        const char *line;
    } cases[] = {
        {"2", keyex_modulus, y, 0, nullptr},
        {"02", "00" + upper, y, 0, nullptr}, // the same numbers written otherwise
        {"3", keyex_modulus, y, 0, nullptr}, // another generator of the prime-order subgroup
        {"2", group14, value_in(group14), 0, nullptr},
        {"2", other_safe_1024, value_in(other_safe_1024), 0, nullptr},
        {"2", "17", "3", QEL_E_KEYEX_REFUSED, "Note:10336 key exchange: server offers an unknown"},
        {"2", group1, value_in(group1), QEL_E_KEYEX_REFUSED, "Note:10336"}, // 768 bits
        // Prime, not safe; 4 = 2^2 passes the generator's check, so the primes are tested.
        {"4", weak, value_in(weak), QEL_E_KEYEX_REFUSED, "Note:10336"},
        {"2", modulus_minus(2), y, QEL_E_KEYEX_REFUSED, "Note:10336"}, // not prime
        {"5", keyex_modulus, y, QEL_E_KEYEX_REFUSED, "Note:10336"},    // order 2q: leaks a bit
        {"1", keyex_modulus, y, QEL_E_KEYEX_REFUSED, "Note:10336"},
        {"0", keyex_modulus, y, QEL_E_KEYEX_REFUSED, "Note:10336"},
        {"2", keyex_modulus, "1", QEL_E_KEYEX_REFUSED, "Note:10337 key exchange: server public"},
        {"2", keyex_modulus, "0", QEL_E_KEYEX_REFUSED, "Note:10337"},
        {"2", keyex_modulus, modulus_minus(1), QEL_E_KEYEX_REFUSED, "Note:10337"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.g.substr(0, 8) + " " + c.p.substr(0, 8) + " " + c.y.substr(0, 8));
        log_capture::text().clear();
        ConnDouble client(QEL_BLOCK_CIPHER_BLOWFISH, 16, 0);
        ASSERT_EQ(keyex_start_client(&client.conn), 0);
        // The hello is thrown away so that raw_out shows just what the step itself sends.
        client.drop(client.conn.raw_send);
        client.feed_raw(params(0, c.g, c.p, c.y));
        EXPECT_EQ(keyex_client_step(&client.conn), c.want);
        EXPECT_EQ(client.conn.keyex_state == KEYEX_STATE_DONE, c.want == 0);
        EXPECT_EQ(client.raw_out().empty(), c.want != 0) << "a refusal sends nothing";
        if (c.line != nullptr) {
            EXPECT_TRUE(log_capture::has(c.line)) << log_capture::text();
        }
    }
}

TEST_F(Keyex, AGroupIsTestedOnceAndTheEnginesOwnNever)
{
    // Clears the remembered verdicts, so the counts below do not depend on which tests ran before.
    keyex_group_forget();
    std::string group14 = text_of(BN_get_rfc3526_prime_2048(nullptr));
    std::string weak = prime_not_safe();
    uint64_t before = keyex_group_tests;
    EXPECT_EQ(keyex_group_acceptable(keyex_generator, keyex_modulus), 1);
    EXPECT_EQ(keyex_group_tests, before);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(keyex_group_acceptable("2", group14.c_str()), 1);
        // The same group with extra leading zeros must find the first verdict, so groups are
        // compared as numbers and not as texts.
        EXPECT_EQ(keyex_group_acceptable("02", ("0" + group14).c_str()), 1);
        EXPECT_EQ(keyex_group_acceptable("4", weak.c_str()), 0); // 4^q = 1: primes tested
    }
    EXPECT_EQ(keyex_group_tests, before + 2) << "one test each, the refusal kept as well";
    // A generator is part of the group: the same modulus with it is another verdict.
    EXPECT_EQ(keyex_group_acceptable("4", group14.c_str()), 1);
    EXPECT_EQ(keyex_group_tests, before + 3);
    // The oldest verdicts make room for newer ones.
    for (int g = 4; g < 4 + KEYEX_GROUP_CACHE; g++)
        keyex_group_acceptable(std::to_string(g).c_str(), keyex_modulus);
    uint64_t full = keyex_group_tests;
    EXPECT_EQ(keyex_group_acceptable("2", group14.c_str()), 1);
    // One more test shows that the verdict for this group was pushed out by the newer ones.
    EXPECT_EQ(keyex_group_tests, full + 1);
}

} // namespace
