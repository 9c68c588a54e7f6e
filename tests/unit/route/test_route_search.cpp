// Nearest routers and shortest paths over small router networks.
#include "tests/unit/route/route_fixture.h"

#include "route/route_search.h"
#include "route/route_trace.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using RouteSearch = RouteScene;

// Returns only the used part of the path, end router first, and checks on the way that every entry
// after it is -1.
std::vector<int32_t> path_between(int32_t start, int32_t end, float *cost = nullptr)
{
    int32_t path[ROUTE_PATH_CAPACITY];
    // The search leaves the cost alone when it finds no route, so a caller that sees -1 knows
    // nothing was written.
    float c = -1.0f;
    find_route_between(start, end, path, ROUTE_PATH_CAPACITY, &c);
    if (cost) *cost = c;
    std::vector<int32_t> ids;
    for (int i = 0; i <= route_last_index(path, ROUTE_PATH_CAPACITY); i++)
        ids.push_back(path[i]);
    for (int i = int(ids.size()); i < ROUTE_PATH_CAPACITY; i++)
        EXPECT_EQ(path[i], -1) << "entry " << i;
    return ids;
}

using Path = std::vector<int32_t>;

// On a tie the router read last wins. Both files place the routers 10 degrees either side of the
// query and differ only in line order.
TEST_F(RouteSearch, EqualDistancesGoToTheLaterLine)
{
    load("router=1,10000000,0\nrouter=2,-10000000,0\n");
    EXPECT_EQ(nearest_router(0, 0), 2);
    // Rebuilds the fixture by hand for the second file. The two calls must stay paired, because
    // the framework runs TearDown once more at the end.
    TearDown();
    SetUp();
    load("router=2,-10000000,0\nrouter=1,10000000,0\n");
    EXPECT_EQ(nearest_router(0, 0), 1);
}

TEST_F(RouteSearch, NearestAcrossTheDateLine)
{
    load("router=1,175000000,0\nrouter=2,150000000,0\n");
    EXPECT_EQ(nearest_router(-178.0f, 0), 1); // 7 degrees the short way, not 353
    // Router 2 is 10 degrees away and router 1 is 15, so the date line rule must not favour router
    // 1 here.
    EXPECT_EQ(nearest_router(160.0f, 0), 2);
}

TEST_F(RouteSearch, APathToItselfHasOneEntry)
{
    load("router=4,0,0\nrouter=5,1000000,0\nrti=4,5\n");
    float cost = -1.0f;
    EXPECT_EQ(path_between(4, 4, &cost), Path({4}));
    EXPECT_EQ(cost, 0.0f);
    int32_t path[ROUTE_PATH_CAPACITY];
    // Start and target are different points, but router 4 is nearest to both, so the path has a
    // single entry.
    find_route(0.1f, 0.1f, -0.2f, 0, path, ROUTE_PATH_CAPACITY, &cost);
    EXPECT_EQ(path[0], 4);
    EXPECT_EQ(path[1], -1);
    EXPECT_EQ(route_last_index(path, ROUTE_PATH_CAPACITY), 0);
}

TEST_F(RouteSearch, TheShorterOfTwoWaysListsTheEndFirst)
{
    // From 1 to 4 through 2 costs 2 x sqrt(101); through 3 and 5 it costs 3 x sqrt(25 + 49/9).
    load("router=1,0,0\nrouter=2,10000000,1000000\nrouter=4,20000000,0\n"
         "router=3,6666667,-7000000\nrouter=5,13333333,-7000000\n"
         "rti=1,2\nrti=2,4\nrti=1,3\nrti=3,5\nrti=5,4\n");
    float cost = 0;
    EXPECT_EQ(path_between(1, 4, &cost), Path({4, 2, 1}));
    EXPECT_NEAR(cost, 2 * std::sqrt(101.0f), 1e-4);
    EXPECT_EQ(path_between(4, 1), Path({1, 2, 4}));
    EXPECT_EQ(path_between(3, 4), Path({4, 5, 3}));
    // Router 2 links only to 1 and 4. Going through 1 is shorter than going round through 5 and 4.
    EXPECT_EQ(path_between(3, 2), Path({2, 1, 3}));
}

// Both ways round the square cost 20. The links through router 2 come first in the file, so the
// result shows that the id decides and not the line order.
TEST_F(RouteSearch, EqualCostsKeepTheLowerIdFirst)
{
    load("router=0,0,0\nrouter=1,10000000,0\nrouter=2,0,10000000\nrouter=3,10000000,10000000\n"
         "rti=0,2\nrti=0,1\nrti=2,3\nrti=1,3\n");
    EXPECT_EQ(path_between(0, 3), Path({3, 1, 0}));
}

// Zero is a valid id. Code that treats it as "no router" would break here; the mark for an unused
// entry is -1.
TEST_F(RouteSearch, RouterZeroAsStartMiddleAndEnd)
{
    load("router=1,0,0\nrouter=0,10000000,0\nrouter=2,20000000,0\nrti=1,0\nrti=0,2\n");
    EXPECT_EQ(path_between(0, 2), Path({2, 0}));
    EXPECT_EQ(path_between(1, 2), Path({2, 0, 1}));
    EXPECT_EQ(path_between(2, 0), Path({0, 2}));
    EXPECT_EQ(path_between(1, 0), Path({0, 1}));
}

TEST_F(RouteSearch, AnUnreachableEndGivesAnEmptyPath)
{
    load("router=1,0,0\nrouter=2,1000000,0\nrouter=3,50000000,0\nrouter=4,51000000,0\n"
         "rti=1,2\nrti=3,4\n");
    int32_t path[ROUTE_PATH_CAPACITY];
    float cost = 42.0f;
    ::testing::internal::CaptureStderr();
    // The points snap to routers 1 and 4, which lie in two groups with no link between them.
    find_route(0, 0, 51, 0, path, ROUTE_PATH_CAPACITY, &cost);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(route_last_index(path, ROUTE_PATH_CAPACITY), -1);
    for (int32_t id : path)
        ASSERT_EQ(id, -1);
    EXPECT_EQ(cost, 42.0f);
    EXPECT_NE(log.find("no route from 1 to 4"), std::string::npos) << log;
}

TEST_F(RouteSearch, APathLongerThanTheCapacityComesBackEmpty)
{
    load("router=1,0,0\nrouter=2,1000000,0\nrouter=3,2000000,0\nrti=1,2\nrti=2,3\n");
    // The route needs three entries. With room for two it is not cut short: the path is cleared to
    // -1 and the cost keeps its value.
    int32_t path[2] = {9, 9};
    float cost = 1.0f;
    find_route_between(1, 3, path, 2, &cost);
    EXPECT_EQ(path[0], -1);
    EXPECT_EQ(path[1], -1);
    EXPECT_EQ(cost, 1.0f);
    int32_t full[3];
    find_route_between(1, 3, full, 3, &cost);
    EXPECT_EQ(route_last_index(full, 3), 2); // exactly full: no -1 follows, none is read
    EXPECT_EQ(full[2], 1);
}

TEST_F(RouteSearch, TheTraceWritesEveryEntry)
{
    // Across the date line the longitudes are 70 degrees apart and the latitudes 10, so the cost
    // is the square root of 5000, about 70.71.
    load("router=1,-155000000,40000000\nrouter=2,135000000,30000000\nrti=1,2\n");
    ::testing::internal::CaptureStderr();
    route_trace();
    std::string log = ::testing::internal::GetCapturedStderr();
    // The trace keeps the search's order, so entry 0 is the end router 2 and entry 1 the start
    // router 1.
    EXPECT_NE(log.find("RT 0 2 cost=70.71"), std::string::npos) << log.substr(0, 200);
    EXPECT_NE(log.find("RT 1 1 cost=70.71"), std::string::npos);
    EXPECT_NE(log.find("RT 199 -1 cost="), std::string::npos);
    size_t lines = 0;
    for (char ch : log)
        lines += ch == '\n';
    EXPECT_EQ(lines, 200u);
}

// Nothing is loaded, so the search finds no router and the cost set by the trace beforehand is
// printed unchanged.
TEST_F(RouteSearch, TheTraceWithoutRoutersKeepsItsMarkerCost)
{
    ::testing::internal::CaptureStderr();
    route_trace();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("RT 0 -1 cost=12345678.000000"), std::string::npos) << log.substr(0, 200);
}

TEST(RouteGraph, DatelineAdjustment)
{
    // In 170 and -170 the negative value becomes 190, whichever side it is on. A pair with exactly
    // 90 or -90 in it stays as it is, so the limits themselves do not count as near the date line.
    struct Case {
        float p, q, p_out, q_out;
    } cases[] = {
        {170, -170, 170, 190}, {-170, 170, 190, 170}, {90, -170, 90, -170},
        {100, -90, 100, -90},  {10, 20, 10, 20},      {-100, 100, 260, 100},
    };
    for (const Case &c : cases) {
        float p = c.p, q = c.q;
        dateline_adjust(&p, &q);
        EXPECT_EQ(p, c.p_out) << c.p << "," << c.q;
        EXPECT_EQ(q, c.q_out) << c.p << "," << c.q;
    }
    // 170 against the adjusted 190 gives 20, where the unadjusted values would give 340.
    EXPECT_FLOAT_EQ(planar_distance(170, 0, -170, 0), 20.0f);
    EXPECT_FLOAT_EQ(planar_distance(0, 0, 3, 4), 5.0f);
}

TEST(RouteGraph, NoLinkConstantHasItsBitPattern)
{
    float f = ROUTE_NO_LINK;
    uint32_t bits;
    // Copies the bytes, since reading the float through an integer pointer is undefined behaviour.
    // The exact pattern matters because tests compare with this constant for equality.
    memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(bits, 0x7E967699u);
}

} // namespace
