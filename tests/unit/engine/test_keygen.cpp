// sha1_keygen: the digest of its four values in their order and byte order, the reseeded
// rand(), the output capacity, and the exponents the key exchange draws from it.
#include "engine/keygen.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// The digest depends on the clock, process id, uptime, heartbeats and rand(), so the tests replace
// these sources with functions that return the fields of one shared Inputs object. SetUp resets
// that object and installs the functions, and a test then changes a field to see how the next key
// reacts. The random source also counts its calls and can be told to fail.
struct Inputs {
    int64_t seconds = 1700000000;
    int pid = 4242;
    uint32_t uptime = 123456789;
    uint32_t heartbeats = 7;
    bool random_ok = true;
    int random_calls = 0;
};
// This is global because the source table holds plain function pointers, which carry no object of
// their own.
Inputs inputs;

int64_t fixed_seconds()
{
    return inputs.seconds;
}
int fixed_pid()
{
    return inputs.pid;
}
uint32_t fixed_uptime()
{
    return inputs.uptime;
}
uint32_t fixed_heartbeats()
{
    return inputs.heartbeats;
}
// Each call gives other bytes: the first starts 0, 1, 2 and the second 31, 32, 33. The area is
// filled even when the call reports failure, so the return value has to be checked.
int counting_random(unsigned char *area, int length)
{
    for (int i = 0; i < length; i++)
        area[i] = (unsigned char)(inputs.random_calls * 31 + i);
    inputs.random_calls++;
    return inputs.random_ok ? 1 : 0;
}

const keygen_sources fixed = {fixed_seconds, fixed_pid, fixed_uptime, fixed_heartbeats,
                              counting_random};

struct Keygen : ::testing::Test {
    void SetUp() override
    {
        inputs = Inputs();
        keygen_set_sources(&fixed);
        log_capture::start(1);
    }
    void TearDown() override
    {
        keygen_set_sources(nullptr);
        log_capture::stop();
    }
    static std::string draw(int capacity = KEYGEN_BUFFER_LEN)
    {
        char out[KEYGEN_BUFFER_LEN];
        // The X filling leaves no zero byte behind, so the text can end only where sha1_keygen
        // puts a terminator.
        memset(out, 'X', sizeof out);
        sha1_keygen(out, capacity);
        return out;
    }
};

TEST_F(Keygen, DigestOfTimePidUptimeAndReseededRandPlusHeartbeats)
{
    // Worked out with Python's hashlib over struct.pack('<IIII', 1700000000, 4242,
    // 123456789, rand() + 7), rand() being glibc's first number after srand(1700000000).
    srand(1700000000);
    ASSERT_EQ(rand(), 280491303) << "this test assumes glibc's rand()";
    // The rand() call above does not shift this result, because sha1_keygen seeds the generator
    // again with the seconds.
    EXPECT_EQ(draw(), "ba40caafe6ba2dbc15e39a4c473b2a1d3ecb38df");
}

// The digest uses up the first number after the seed, so the next caller of the generator gets the
// second.
TEST_F(Keygen, RandGoesOnFromTheSeedTime)
{
    draw();
    EXPECT_EQ(keygen_random(), 626398474); // glibc's second number after srand(1700000000)
}

// Seeding again on each call makes rand() repeat, so equal inputs give an equal key until a
// counter moves.
TEST_F(Keygen, SameInputsGiveTheSameKeyAndAMovedCounterOrClockAnother)
{
    std::string first = draw();
    EXPECT_EQ(draw(), first);
    inputs.heartbeats++;
    std::string second = draw();
    EXPECT_NE(second, first);
    inputs.uptime++;
    EXPECT_NE(draw(), second);
}

// 40 digits and the terminator need 41 bytes. With 40 the last digit is dropped and a warning is
// logged.
TEST_F(Keygen, CapacityOf41HoldsAllDigitsAndOf40LogsAndKeeps39)
{
    std::string whole = draw(41);
    EXPECT_EQ(whole.size(), 40u);
    EXPECT_FALSE(log_capture::has("Warning:4220"));
    std::string cut = draw(40);
    EXPECT_EQ(cut, whole.substr(0, 39));
    EXPECT_TRUE(log_capture::has("Warning:4220 SHA-1 keygen output buffer is smaller than 40byte. "
                                 "It usually needs 40 byte. len:40\n"));
    EXPECT_EQ(whole.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(Keygen, ExponentsMixInTheSystemRandomSource)
{
    char a[KEYGEN_BUFFER_LEN];
    char b[KEYGEN_BUFFER_LEN];
    keygen_secret_exponent(a, sizeof a);
    keygen_secret_exponent(b, sizeof b); // same clock values, other random bytes
    EXPECT_EQ(strlen(a), 40u);
    EXPECT_EQ(std::string(a).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_STRNE(a, b);
    EXPECT_NE(std::string(a), draw()) << "never the guessable clock digest itself";
    // Each exponent asks the random source once, and the draw() above does not ask it.
    EXPECT_EQ(inputs.random_calls, 2);
}

// A failing random source does not stop the exchange: the exponent is then the plain digest of the
// clock values, and a warning is logged.
TEST_F(Keygen, ExponentFallsBackToTheClockDigestWhenTheRandomSourceFails)
{
    inputs.random_ok = false;
    char a[KEYGEN_BUFFER_LEN];
    keygen_secret_exponent(a, sizeof a);
    EXPECT_EQ(std::string(a), draw());
    EXPECT_TRUE(log_capture::has("Warning:4221"));
}

} // namespace
