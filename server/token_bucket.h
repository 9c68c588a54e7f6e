// token_bucket: the per-connection rate limit on texts and announcements. Pure; any thread.
//
// A bucket holds up to `burst` tokens and gains `rate` tokens per second; each message takes
// one. Time is milliseconds from any clock that never runs backwards (a clock that does is
// treated as standing still).
#ifndef PARVELA_TOKEN_BUCKET_H
#define PARVELA_TOKEN_BUCKET_H

#include <stdint.h>

struct TokenBucket {
    int32_t rate;        // tokens per second, at least 1
    int32_t burst;       // capacity in tokens, at least 1
    int64_t millitokens; // tokens * 1000, so refills need no floating point
    int64_t last_ms;     // time of the last refill
};

// Starts a full bucket. rate and burst below 1 count as 1.
void token_bucket_init(TokenBucket *b, int32_t rate, int32_t burst, int64_t now_ms);
// A new rate and burst for a bucket in use (a reload): the tokens it holds stay, up to the new
// burst. rate and burst below 1 count as 1.
void token_bucket_retune(TokenBucket *b, int32_t rate, int32_t burst);
// Refills for the time since the last call, then takes one token. 1 taken, 0 empty.
int token_bucket_take(TokenBucket *b, int64_t now_ms);

#endif
