// address_limits: the per-address table, its back-off and its login buckets.
#include "server/address_limits.h"

#include <string.h>

namespace
{

// Keeps one record per peer address in a fixed array and answers from it how long a guesser still
// has to wait and whether another login fits. address_limits_find comes first and hands out a
// record, through reset when the address is new; the guess and login functions then work on that
// record. Its pointer stands for the address only until a later find gives the record to another
// one.
void reset(AddressLimits *t, AddressRecord *r, AddressKey key, int64_t now_ms)
{
    memset(r, 0, sizeof *r);
    r->key = key;
    r->in_use = 1;
    r->last_seen_ms = now_ms;
    // A rate of 0 means no limit, and address_login_take then does not look at the bucket; the 1
    // merely gives the bucket a positive rate.
    int32_t rate = t->login_rate > 0 ? t->login_rate : 1;
    token_bucket_init(&r->logins, rate, ADDRESS_LOGIN_BURST, now_ms);
}

// A record that may give way to a new address: it holds nothing a guesser would like
// forgotten.
bool clean(const AddressRecord *r, int64_t now_ms)
{
    return r->wrong_guesses == 0 && r->guess_allowed_ms <= now_ms;
}

} // namespace

AddressKey address_key_ipv4(uint32_t address)
{
    AddressKey key = {4, 0, address};
    return key;
}

AddressKey address_key_of(const unsigned char *bytes, int32_t length)
{
    if (length != 16) {
        uint32_t address = 0;
        if (length == 4) memcpy(&address, bytes, 4);
        return address_key_ipv4(address);
    }
    AddressKey key = {6, 0, 0};
    memcpy(&key.bits, bytes, 8);
    return key;
}

int address_key_equal(AddressKey a, AddressKey b)
{
    // Both parts must agree, since an IPv4 address and the first 8 bytes of an IPv6 one can hold
    // the same number.
    return a.family == b.family && a.bits == b.bits;
}

void address_limits_init(AddressLimits *t, int32_t login_rate)
{
    memset(t, 0, sizeof *t);
    t->login_rate = login_rate < 0 ? 0 : login_rate;
    reset(t, &t->shared, address_key_ipv4(0), 0);
}

void address_limits_retune(AddressLimits *t, int32_t login_rate)
{
    t->login_rate = login_rate < 0 ? 0 : login_rate;
    int32_t rate = t->login_rate > 0 ? t->login_rate : 1;
    for (AddressRecord &r : t->records)
        if (r.in_use) token_bucket_retune(&r.logins, rate, ADDRESS_LOGIN_BURST);
}

AddressRecord *address_limits_find(AddressLimits *t, AddressKey key, int64_t now_ms)
{
    AddressRecord *free_record = nullptr;
    AddressRecord *oldest_clean = nullptr;
    // The search goes on past a free record, as the address may sit behind it; stopping there
    // would give it a second record without its wrong guesses.
    for (AddressRecord &r : t->records) {
        if (r.in_use && address_key_equal(r.key, key)) {
            if (now_ms > r.last_seen_ms) r.last_seen_ms = now_ms;
            return &r;
        }
        if (!r.in_use) {
            if (free_record == nullptr) free_record = &r;
        } else if (clean(&r, now_ms) &&
                   (oldest_clean == nullptr || r.last_seen_ms < oldest_clean->last_seen_ms)) {
            oldest_clean = &r;
        }
    }
    AddressRecord *taken = free_record != nullptr ? free_record : oldest_clean;
    if (taken == nullptr) return &t->shared;
    reset(t, taken, key, now_ms);
    return taken;
}

int64_t address_guess_wait_ms(const AddressRecord *r, int64_t now_ms)
{
    return r->guess_allowed_ms > now_ms ? r->guess_allowed_ms - now_ms : 0;
}

int address_has_guessed_wrong(const AddressRecord *r)
{
    return r->wrong_guesses > 0;
}

void address_guess_wrong(AddressRecord *r, int64_t now_ms)
{
    if (r->wrong_guesses < INT32_MAX) r->wrong_guesses++;
    int32_t beyond = r->wrong_guesses - ADDRESS_FREE_GUESSES;
    if (beyond <= 0) return;
    int64_t wait = ADDRESS_BACKOFF_MAX_MS;
    // The 4th wrong guess gives beyond 1 and 1000 ms, the 6th 4000 ms; from beyond 13 on, 4096000
    // ms and more is cut to the hour. The bound of 22 keeps the shift well within 64 bits.
    if (beyond <= 22) wait = (int64_t)1000 << (beyond - 1);
    if (wait > ADDRESS_BACKOFF_MAX_MS) wait = ADDRESS_BACKOFF_MAX_MS;
    r->guess_allowed_ms = now_ms + wait;
}

void address_guess_right(AddressRecord *r)
{
    r->wrong_guesses = 0;
    r->guess_allowed_ms = 0;
}

int address_login_take(AddressLimits *t, AddressRecord *r, int64_t now_ms)
{
    if (t->login_rate <= 0 || r == &t->shared) return 1;
    return token_bucket_take(&r->logins, now_ms);
}
