// record_budget: a count and a time per pass.
#include "client/record_budget.h"

void record_budget_start(RecordBudget *b, int32_t max_records, int32_t max_ms, int32_t now_ms)
{
    b->max_records = max_records;
    b->max_ms = max_ms;
    b->taken = 0;
    b->start_ms = now_ms;
}

int record_budget_left(const RecordBudget *b, int32_t now_ms)
{
    // The tick wraps: the difference in unsigned arithmetic is the elapsed time.
    uint32_t elapsed = uint32_t(now_ms) - uint32_t(b->start_ms);
    return b->taken < b->max_records && elapsed < uint32_t(b->max_ms);
}

int record_budget_take(RecordBudget *b, int32_t now_ms)
{
    b->taken++;
    return record_budget_left(b, now_ms);
}
