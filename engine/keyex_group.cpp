// keyex_group: the safe-prime test of a server's group and the verdicts kept.
#include "engine/keyex_group.h"
#include "engine/keyex.h"

#include <cstring>
#include <openssl/bn.h>
#include <openssl/sha.h>

uint64_t keyex_group_tests = 0;

namespace
{

struct Verdict {
    unsigned char digest[SHA256_DIGEST_LENGTH]; // of the generator's and modulus's bytes
    int used;
    int acceptable;
};

Verdict verdicts[KEYEX_GROUP_CACHE];
int next_verdict = 0;

// The key of a group's verdict: its numbers, not their texts, so that "02" and "2" meet.
void digest_of(const BIGNUM *g, const BIGNUM *p, unsigned char *digest)
{
    unsigned char bytes[2 * KEYEX_RESULT_MAX];
    int gl = BN_bn2bin(g, bytes);
    bytes[gl] = 0;
    int pl = BN_bn2bin(p, bytes + gl + 1);
    SHA256(bytes, (size_t)(gl + 1 + pl), digest);
}

Verdict *known(const unsigned char *digest)
{
    for (Verdict &v : verdicts)
        if (v.used && memcmp(v.digest, digest, sizeof v.digest) == 0) return &v;
    return nullptr;
}

// -1 when OpenSSL could not allocate (no verdict), else whether p is a safe prime of
// enough bits and g generates its subgroup of prime order.
int safe_group(const BIGNUM *g, const BIGNUM *p)
{
    if (BN_num_bits(p) < KEYEX_GROUP_BITS_MIN || !BN_is_odd(p)) return 0;
    BN_CTX *context = BN_CTX_new();
    BIGNUM *q = BN_dup(p), *limit = BN_dup(p), *power = BN_new();
    int verdict = -1;
    if (context != nullptr && q != nullptr && limit != nullptr && power != nullptr &&
        BN_rshift1(q, q) == 1 && BN_sub_word(limit, 2) == 1) {
        verdict = 0;
        // The cheap conditions first: a generator out of range needs no primality test.
        if (BN_cmp(g, BN_value_one()) > 0 && BN_cmp(g, limit) <= 0 &&
            BN_mod_exp(power, g, q, p, context) == 1 && BN_is_one(power)) {
            keyex_group_tests++;
            int q_prime = BN_check_prime(q, context, nullptr);
            int p_prime = q_prime == 1 ? BN_check_prime(p, context, nullptr) : q_prime;
            verdict = q_prime < 0 || p_prime < 0 ? -1 : p_prime == 1;
        }
    }
    BN_free(power);
    BN_free(limit);
    BN_free(q);
    BN_CTX_free(context);
    return verdict;
}

} // namespace

BIGNUM *keyex_whole_number(const char *text)
{
    BIGNUM *n = nullptr;
    size_t length = strlen(text);
    if (length == 0 || length > KEYEX_RESULT_MAX) return nullptr;
    if (BN_hex2bn(&n, text) != (int)length) {
        BN_free(n);
        return nullptr;
    }
    return n;
}

int keyex_group_acceptable(const char *generator, const char *modulus)
{
    BIGNUM *g = keyex_whole_number(generator), *p = keyex_whole_number(modulus);
    BIGNUM *ours_g = keyex_whole_number(keyex_generator),
           *ours_p = keyex_whole_number(keyex_modulus);
    int acceptable = 0;
    if (g != nullptr && p != nullptr && ours_g != nullptr && ours_p != nullptr) {
        if (BN_cmp(g, ours_g) == 0 && BN_cmp(p, ours_p) == 0) {
            acceptable = 1;
        } else {
            unsigned char digest[SHA256_DIGEST_LENGTH];
            digest_of(g, p, digest);
            Verdict *v = known(digest);
            int verdict = v != nullptr ? v->acceptable : safe_group(g, p);
            if (v == nullptr && verdict >= 0) {
                v = &verdicts[next_verdict];
                next_verdict = (next_verdict + 1) % KEYEX_GROUP_CACHE;
                memcpy(v->digest, digest, sizeof v->digest);
                v->used = 1;
                v->acceptable = verdict;
            }
            acceptable = verdict == 1;
        }
    }
    BN_free(g);
    BN_free(p);
    BN_free(ours_g);
    BN_free(ours_p);
    return acceptable;
}

void keyex_group_forget(void)
{
    memset(verdicts, 0, sizeof verdicts);
    next_verdict = 0;
}
