// The lookups on their worker threads, with a resolver double that answers only when the test
// lets it: the main thread never waits, one name is not looked up twice at once, a late answer
// serves the next request, and a forgotten lookup finishes unheard.
#include "client/name_resolver.h"
#include "tests/unit/client/resolver_double.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

class NameResolver : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        rd::install(false);
        rd::set_answer("seven.example", {{rd::address("192.0.2.7")}});
    }
    void TearDown() override
    {
        rd::uninstall();
        EXPECT_EQ(name_resolver_running(), 0);
    }
};

TEST_F(NameResolver, TheMainThreadNeverWaitsAndOneNameIsAskedOnce)
{
    NameAnswer a = {};
    auto start = std::chrono::steady_clock::now();
    name_resolver_request("seven.example");
    name_resolver_request("seven.example"); // the next attempt while the first lookup runs
    EXPECT_EQ(name_resolver_take("seven.example", &a), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_TRUE(rd::asked_by_now(1));
    EXPECT_EQ(name_resolver_running(), 1);
    EXPECT_EQ(name_resolver_take("eight.example", &a), 0) << "not asked for";

    rd::open();
    ASSERT_TRUE(rd::all_finished());
    EXPECT_EQ(rd::asked().size(), 1u);
    ASSERT_EQ(name_resolver_take("seven.example", &a), 1);
    ASSERT_EQ(a.status, 1);
    EXPECT_EQ(a.addresses[0].bytes[3], 7);
    EXPECT_EQ(name_resolver_take("seven.example", &a), 0) << "taken once";

    name_resolver_request("seven.example"); // a new attempt asks anew
    ASSERT_TRUE(rd::all_finished());
    EXPECT_EQ(rd::asked().size(), 2u);
    EXPECT_EQ(name_resolver_take("seven.example", &a), 1);
}

TEST_F(NameResolver, AnotherHostOrAResetLeavesTheOldLookupUnheard)
{
    NameAnswer a = {};
    name_resolver_request("seven.example");
    name_resolver_request("other.example"); // the host setting changed
    ASSERT_TRUE(rd::asked_by_now(2));
    EXPECT_EQ(name_resolver_running(), 2);
    name_resolver_reset();
    name_resolver_request("slow.example");
    rd::open();
    ASSERT_TRUE(rd::all_finished());
    EXPECT_EQ(name_resolver_take("seven.example", &a), 0);
    EXPECT_EQ(name_resolver_take("other.example", &a), 0);
    ASSERT_EQ(name_resolver_take("slow.example", &a), 1);
    EXPECT_EQ(a.status, QEL_E_RESOLVE_AGAIN);
    EXPECT_STREQ(a.reason, "Temporary failure in name resolution");
}

// The real resolver behind it, on a literal (no name server involved).
TEST(NameResolverReal, AnswersThroughTheEngine)
{
    name_resolver_set_function(nullptr);
    name_resolver_request("::1");
    NameAnswer a = {};
    for (int i = 0; i < 5000 && !name_resolver_take("::1", &a); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(a.status, 1);
    EXPECT_EQ(a.addresses[0].length, 16);
}

} // namespace
