// token_bucket: refill by elapsed time, take one token per message.
#include "server/token_bucket.h"

void token_bucket_init(TokenBucket *b, int32_t rate, int32_t burst, int64_t now_ms)
{
    b->rate = rate < 1 ? 1 : rate;
    b->burst = burst < 1 ? 1 : burst;
    b->millitokens = (int64_t)b->burst * 1000;
    b->last_ms = now_ms;
}

void token_bucket_retune(TokenBucket *b, int32_t rate, int32_t burst)
{
    b->rate = rate < 1 ? 1 : rate;
    b->burst = burst < 1 ? 1 : burst;
    if (b->millitokens > (int64_t)b->burst * 1000) b->millitokens = (int64_t)b->burst * 1000;
}

int token_bucket_take(TokenBucket *b, int64_t now_ms)
{
    if (now_ms > b->last_ms) {
        int64_t capacity = (int64_t)b->burst * 1000;
        int64_t elapsed = now_ms - b->last_ms;
        // A long pause refills the bucket completely; capping first keeps the product small.
        if (elapsed > capacity) elapsed = capacity;
        b->millitokens += elapsed * b->rate;
        if (b->millitokens > capacity) b->millitokens = capacity;
        b->last_ms = now_ms;
    }
    if (b->millitokens < 1000) return 0;
    b->millitokens -= 1000;
    return 1;
}
