// record_budget: how many received records the client takes in one main-loop pass. A user list
// of thousands arrives at once after the login; one record per pass would show it over minutes
// and queue every later message behind it, all of it at once would make a frame late. So a
// pass takes records until either a count or a time is used up, whichever comes first.
// Pure; main thread only.
#pragma once

#include <cstdint>

inline constexpr int32_t RECORD_BUDGET_RECORDS = 1024; // per pass
inline constexpr int32_t RECORD_BUDGET_MS = 2;         // per pass

struct RecordBudget {
    int32_t max_records, max_ms;
    int32_t taken;
    int32_t start_ms; // a wrapping millisecond tick
};

// A fresh budget for the pass that starts at now_ms.
void record_budget_start(RecordBudget *b, int32_t max_records, int32_t max_ms, int32_t now_ms);
// Counts one record taken at now_ms; 1 when another may follow in this pass, else 0.
int record_budget_take(RecordBudget *b, int32_t now_ms);
// 1 while the pass may take another record.
int record_budget_left(const RecordBudget *b, int32_t now_ms);
