// The demo users' timetable, against a recording stand-in for the server.
#include "server/demo_users.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string.h>
#include <string>
#include <vector>

namespace
{

// Drives the demo users with a simulated clock and hooks that write down each join, leave, text
// and flight in the global world. The hooks get no context argument, so that record has to be
// global, and SetUp renews it with a list of eight cities before each test. A test starts the demo
// users, advances them with run or by direct steps, and then compares the record with the
// timetable constants. Nothing waits for real time, so minutes of simulated chatting pass at once.
struct Text {
    uint32_t from, to;
    std::string text;
    int64_t at_ms;
};

// What the server would have done.
struct World {
    // Ids start at 100 and are not reused within a world, so they cannot collide with the real
    // users 7 and 77, and left_at holds one departure per id.
    uint32_t next_id = 100;
    std::map<uint32_t, std::string> present; // id -> city
    std::vector<uint32_t> joined, left;
    std::vector<std::pair<uint32_t, uint32_t>> flights;
    std::vector<Text> texts;
    // 0 means that no real user is there to be written to.
    uint32_t real_user = 0;
    int room = 1000;
    int64_t now_ms = 0;                  // the time of the step that runs
    std::map<uint32_t, int64_t> left_at; // id -> when he left
} world;

uint32_t fake_join(const City *city, uint8_t r, uint8_t g, uint8_t b)
{
    // Id 0 is the refusal. With room for 3, the first three joins get 100, 101 and 102, and the
    // fourth gets 0.
    if (world.room-- <= 0) return 0;
    EXPECT_GE(r + g + b, 255) << "too dark to see on the globe";
    uint32_t id = world.next_id++;
    world.present[id] = city->name;
    world.joined.push_back(id);
    return id;
}

void fake_leave(uint32_t id)
{
    // erase returns how many entries it removed, so a second leave, or one for an id that never
    // joined, fails the test.
    EXPECT_EQ(world.present.erase(id), 1u);
    world.left.push_back(id);
    world.left_at[id] = world.now_ms;
    // The place is given back, so a successor can join.
    world.room++;
}

void fake_text(uint32_t from, uint32_t to, const char *text, int length)
{
    EXPECT_LE(length, PROTOCOL_TEXT_MAX);
    // The text must end in a NUL that the length does not count.
    EXPECT_EQ((int)strlen(text), length);
    world.texts.push_back({from, to, text, world.now_ms});
}

void fake_flight(uint32_t from, uint32_t to, uint8_t, uint8_t, uint8_t)
{
    world.flights.push_back({from, to});
}

uint32_t fake_real_user(uint32_t)
{
    return world.real_user;
}

const DemoHooks hooks = {fake_join, fake_leave, fake_text, fake_flight, fake_real_user};

class DemoUsersTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Both world and cities outlive a single test. Without the reset the records would mix and
        // the eight cities would be appended again.
        world = World();
        cities.count = 0;
        const char *names[] = {"Lima", "Oslo", "Pune", "Kyiv", "Doha", "Suva", "Rome", "Baku"};
        for (const char *n : names) {
            City *c = &cities.cities[cities.count++];
            snprintf(c->name, sizeof c->name, "%s", n);
            c->name_length = (int32_t)strlen(n);
            // count has already been raised here, so Lima lies at 1000000,-1000000 and Baku at
            // 8000000,-8000000.
            c->longitude = cities.count * 1000000;
            c->latitude = -cities.count * 1000000;
        }
    }
    // Both ends are included: run(0, 60000) makes 601 steps of 100 ms.
    void run(int64_t from_ms, int64_t to_ms, int64_t step_ms = 100)
    {
        for (int64_t t = from_ms; t <= to_ms; t += step_ms) {
            // Set before the step, because the hooks called within it stamp their records with
            // this time.
            world.now_ms = t;
            demo_users_step(&demo, t);
        }
    }
    static CityList cities;
    DemoUsers demo;
};
CityList DemoUsersTest::cities;

TEST_F(DemoUsersTest, JoinAtDistinctCities)
{
    demo_users_start(&demo, &hooks, &cities, 5, 42, 0, 1.0);
    EXPECT_EQ(demo.count, 5);
    std::set<std::string> places;
    for (auto &p : world.present)
        places.insert(p.second);
    // The set drops duplicates, so it reaches five only if no two users share a city.
    EXPECT_EQ(places.size(), 5u);
}

TEST_F(DemoUsersTest, NeverMoreThanThereAreCitiesOrRoom)
{
    demo_users_start(&demo, &hooks, &cities, 50, 1, 0, 1.0);
    EXPECT_EQ(demo.count, cities.count);
    // Stop while the old world still stands: the leave hook expects to find each id in present.
    demo_users_stop(&demo);
    world = World();
    world.room = 3;
    demo_users_start(&demo, &hooks, &cities, 6, 1, 0, 1.0);
    EXPECT_EQ(demo.count, 3);
}

TEST_F(DemoUsersTest, WriteToEachOtherEveryFewSeconds)
{
    demo_users_start(&demo, &hooks, &cities, 4, 7, 0, 1.0);
    run(0, 60000);
    // The longest pause gives the fewest flights and the shortest the most, with one to spare on
    // either side. If the pauses are 2 to 5 s, as the figures in ScaledPauses imply, that is 11 to
    // 31 flights in a minute.
    EXPECT_GE(world.flights.size(), 60000u / DEMO_CHAT_MAX_MS - 1);
    EXPECT_LE(world.flights.size(), 60000u / DEMO_CHAT_MIN_MS + 1);
    for (auto &f : world.flights)
        EXPECT_NE(f.first, f.second);
    EXPECT_TRUE(world.texts.empty()) << "no real user, so no TextFrom";
}

TEST_F(DemoUsersTest, NowAndThenWriteToARealUser)
{
    world.real_user = 7;
    demo_users_start(&demo, &hooks, &cities, 4, 9, 0, 1.0);
    run(0, 120000);
    ASSERT_GE(world.texts.size(), 2u);
    // A text names its writer's city. The city is looked up after the run, so a writer can be
    // matched only while he is still present.
    for (const Text &t : world.texts) {
        EXPECT_EQ(t.to, 7u);
        EXPECT_NE(t.text.find(world.present.count(t.from) ? world.present[t.from] : ""),
                  std::string::npos);
    }
}

TEST_F(DemoUsersTest, ComeAndGoKeepingTheirNumber)
{
    demo_users_start(&demo, &hooks, &cities, 5, 3, 0, 1.0);
    for (int64_t t = 0; t <= 300000; t += 100) {
        demo_users_step(&demo, t);
        // Checked after each step, not just at the end: whoever leaves must be replaced within the
        // same step.
        ASSERT_EQ(world.present.size(), 5u) << t;
    }
    EXPECT_GE(world.left.size(), 300000u / DEMO_CHURN_MAX_MS - 1);
    // Five joined at the start, and each departure brought one more join.
    EXPECT_EQ(world.joined.size(), 5 + world.left.size());
    // Flights only ever go between users who are there.
    demo_users_stop(&demo);
    EXPECT_TRUE(world.present.empty());
}

TEST_F(DemoUsersTest, AnswerARealUser)
{
    demo_users_start(&demo, &hooks, &cities, 3, 5, 0, 1.0);
    uint32_t demo_id = demo.users[1].id;
    // The addressee comes before the sender. The result 1 says that a demo user took the message,
    // and the next call, with the two swapped, gives 0.
    EXPECT_EQ(demo_users_message(&demo, demo_id, 77, 1000), 1);
    EXPECT_EQ(demo_users_message(&demo, 77, demo_id, 1000), 0) << "77 is no demo user";
    EXPECT_TRUE(demo_users_owns(&demo, demo_id));
    EXPECT_FALSE(demo_users_owns(&demo, 77));
    // Stops one step short of the shortest reply pause, so a single text here would be an early
    // answer.
    for (int64_t t = 1000; t < 1000 + DEMO_REPLY_MIN_MS; t += 100) {
        demo_users_step(&demo, t);
        ASSERT_TRUE(world.texts.empty());
    }
    // The window from the shortest to the longest pause must bring exactly one answer. As
    // real_user is 0, no unprompted text can be mistaken for it.
    run(1000 + DEMO_REPLY_MIN_MS, 1000 + DEMO_REPLY_MAX_MS);
    ASSERT_EQ(world.texts.size(), 1u);
    EXPECT_EQ(world.texts[0].from, demo_id);
    EXPECT_EQ(world.texts[0].to, 77u);
    EXPECT_NE(world.texts[0].text.find("Thanks"), std::string::npos);
}

TEST_F(DemoUsersTest, NoAnswerToSomeoneWhoLeft)
{
    demo_users_start(&demo, &hooks, &cities, 3, 5, 0, 1.0);
    demo_users_message(&demo, demo.users[0].id, 77, 0);
    // Forgetting the sender must cancel the answer already due. The run then covers the longest
    // reply pause to show that nothing comes.
    demo_users_forget(&demo, 77);
    run(0, DEMO_REPLY_MAX_MS);
    EXPECT_TRUE(world.texts.empty());
}

TEST_F(DemoUsersTest, ScaledPauses)
{
    // At a twentieth of the pace they write to each other every 100 to 250 ms and come and go
    // every 0.5 to 1 s ...
    const double scale = 0.05;
    const double span = 20000;
    demo_users_start(&demo, &hooks, &cities, 4, 11, 0, scale);
    // Steps of 10 ms, since the default of 100 ms would be as long as the shortest scaled pause
    // and would blur the count.
    run(0, (int64_t)span, 10);
    // With the pauses named above, 20000 ms holds 79 to 201 flights and 19 to 41 departures.
    EXPECT_GE(world.flights.size(), (size_t)(span / (DEMO_CHAT_MAX_MS * scale)) - 1);
    EXPECT_LE(world.flights.size(), (size_t)(span / (DEMO_CHAT_MIN_MS * scale)) + 1);
    EXPECT_GE(world.left.size(), (size_t)(span / (DEMO_CHURN_MAX_MS * scale)) - 1);
    EXPECT_LE(world.left.size(), (size_t)(span / (DEMO_CHURN_MIN_MS * scale)) + 1);
    // ... and a text to a real user comes every 1 to 2 s, the first within 1 s.
    demo_users_stop(&demo);
    world = World();
    world.real_user = 7;
    demo_users_start(&demo, &hooks, &cities, 4, 11, 0, scale);
    run(0, 1000, 10);
    ASSERT_GE(world.texts.size(), 1u) << "the first text comes after half a pause";
    run(1010, (int64_t)span, 10);
    EXPECT_GE(world.texts.size(), (size_t)(span / (DEMO_REAL_MAX_MS * scale)) - 1);
    // Two to spare instead of one, because the first text comes early, after half a pause.
    EXPECT_LE(world.texts.size(), (size_t)(span / (DEMO_REAL_MIN_MS * scale)) + 2);
}

TEST_F(DemoUsersTest, NoScaleMeansTheNaturalPace)
{
    demo_users_start(&demo, &hooks, &cities, 4, 7, 0, 0.0);
    // A scale of 0 would make each pause zero, so it is taken as 1.
    EXPECT_EQ(demo.interval_scale, 1.0);
    run(0, DEMO_CHAT_MIN_MS - 100);
    EXPECT_TRUE(world.flights.empty());
}

TEST_F(DemoUsersTest, WhoTalksToARealUserStays)
{
    // Fast churn among six: without the rule a writer would often be gone before the real
    // user could answer him. The time to answer does not shrink with the pace.
    world.real_user = 7;
    demo_users_start(&demo, &hooks, &cities, 6, 13, 0, 0.1);
    run(0, 3 * DEMO_TALK_MS, 10);
    ASSERT_GE(world.texts.size(), 10u);
    ASSERT_GE(world.left.size(), 2u) << "the others still come and go";
    for (const Text &t : world.texts) {
        auto gone = world.left_at.find(t.from);
        // A writer who never left is fine. One who did must have stayed DEMO_TALK_MS after each of
        // his texts, hence also after his last.
        if (gone != world.left_at.end()) {
            EXPECT_GE(gone->second, t.at_ms + DEMO_TALK_MS) << t.from;
        }
    }
    // A real user's text keeps the addressee too, until after his answer.
    world.real_user = 0;
    int64_t now = 3 * DEMO_TALK_MS;
    // Read after the churn, so this is the id of whoever holds the first place now.
    uint32_t addressee = demo.users[0].id;
    size_t texts = world.texts.size();
    ASSERT_EQ(demo_users_message(&demo, addressee, 7, now), 1);
    // Ends one step before the protected time is over, as he may leave from then on.
    run(now, now + DEMO_TALK_MS - 10, 10);
    EXPECT_EQ(world.left_at.count(addressee), 0u);
    ASSERT_EQ(world.texts.size(), texts + 1);
    EXPECT_EQ(world.texts.back().from, addressee) << "he answered";
}

} // namespace
