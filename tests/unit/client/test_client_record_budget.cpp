// The records a pass takes: the budget's count and time on their own, and a user list of
// thousands arriving at once over a loopback connection.
#include "tests/unit/client/client_world.h"

#include "client/record_budget.h"
#include "client/session.h"

#include <algorithm>
#include <string>

namespace
{

struct BudgetCase {
    const char *name;
    int32_t max_records, max_ms, start_ms;
    int32_t take_at[4]; // the tick of each record taken
    int left[4];        // what record_budget_take answers for it
};

TEST(RecordBudget, EndsAtTheCountOrTheTimeWhicheverComesFirst)
{
    const BudgetCase cases[] = {
        {"count", 3, 2, 100, {100, 100, 100, 100}, {1, 1, 0, 0}},
        {"time", 100, 2, 100, {100, 101, 102, 102}, {1, 1, 0, 0}},
        {"time over the tick's wrap",
         100,
         2,
         INT32_MAX,
         {INT32_MAX, INT32_MIN, INT32_MIN + 1, 0},
         {1, 1, 0, 0}},
        {"one record a pass", 1, 2, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const BudgetCase &c : cases) {
        RecordBudget b;
        record_budget_start(&b, c.max_records, c.max_ms, c.start_ms);
        EXPECT_EQ(record_budget_left(&b, c.start_ms), c.max_records > 0) << c.name;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(record_budget_take(&b, c.take_at[i]), c.left[i]) << c.name << " " << i;
    }
}

class RecordBurst : public cw::ClientWorld
{
  protected:
    void SetUp() override
    {
        cw::ClientWorld::SetUp();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        session_stop_network();
        server.stop();
        cw::ClientWorld::TearDown();
    }
    cw::TestServer server;
};

// The injected tick stands still, so only the count limits a pass here.
TEST_F(RecordBurst, AUserListArrivingAtOnceShowsInAFewPassesAndNoPassTakesMoreThanTheBudget)
{
    constexpr int USERS = 1500;
    ASSERT_TRUE(log_in(server, 9999));
    for (uint32_t id = 1; id <= USERS; id++)
        ASSERT_TRUE(server.send(cw::user_joined(id, "u" + std::to_string(id), 0, 0)));
    int passes = 0, most = 0;
    while (session_user_count() < USERS && passes < 50) {
        int before = session_user_count();
        session_tick();
        most = std::max(most, session_user_count() - before);
        passes++;
    }
    EXPECT_EQ(session_user_count(), USERS);
    EXPECT_LE(passes, 4);
    EXPECT_EQ(most, RECORD_BUDGET_RECORDS);
}

} // namespace
