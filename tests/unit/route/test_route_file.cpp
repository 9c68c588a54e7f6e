// Reading the route file: what enters the RouterGraph, the objects and the CostTable, and
// what is dropped or ends the reading.
#include "tests/unit/route/route_fixture.h"

#include "engine/include/qel.h"
#include "route/route_search.h"
#include "scene/geo.h"
#include "scene/router_object.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

// Counts entries in the graph's table, not scene objects; the two can differ, as the test without
// an earth shows.
int router_count()
{
    return qel_array_used_count(router_array());
}

int rti_count()
{
    return qel_array_used_count(rti_array());
}

using RouteFile = RouteScene;

// Also pins the cost table's basics: a link costs the same both ways, and a router has no link to
// itself unless the file gives one.
TEST_F(RouteFile, TokyoSanFranciscoCrossesTheDateLineTheShortWay)
{
    std::string log = load("router=1,139750000,35680000\n"
                           "router=2,-122420000,37770000\n"
                           "rti=1,2\n");
    ASSERT_NE(scene_object_find("router_1"), nullptr);
    ASSERT_NE(scene_object_find("router_2"), nullptr);
    SceneObject *link = scene_object_find("rti_1_2");
    ASSERT_NE(link, nullptr);
    // A link gets its draw function only when both of its routers were found, so this must hold
    // before its points are read.
    ASSERT_NE(link->on_draw, nullptr);

    // San Francisco's -122.42 is taken as 237.58 east, which makes the gap 97.83 degrees instead
    // of 262.17. With 2.09 degrees of latitude the cost is about 97.85.
    float expected = std::sqrt(std::pow(37.77f - 35.68f, 2.0f) + std::pow(237.58f - 139.75f, 2.0f));
    EXPECT_NEAR(route_cost(1, 2), expected, 1e-3);
    EXPECT_EQ(route_cost(1, 2), route_cost(2, 1));
    EXPECT_EQ(route_cost(1, 1), ROUTE_NO_LINK);
    EXPECT_NE(log.find("COST from 1 to 2 = 97.8"), std::string::npos) << log;

    // The middle of the line lies over the Pacific near 188.7 east (-171.3), not over Europe.
    const RouteLinkObject *l = static_cast<const RouteLinkObject *>(link->data);
    Vec3 middle = l->ends[9];
    Vec3 pacific = geo_to_point(139.75f + 0.5f * 97.83f, 35.68f + 0.5f * 2.09f, ROUTER_HEIGHT);
    EXPECT_NEAR(middle.x, pacific.x, 1e-3);
    EXPECT_NEAR(middle.y, pacific.y, 1e-3);
    EXPECT_NEAR(middle.z, pacific.z, 1e-3);
    Vec3 last = l->ends[ROUTE_LINK_SEGMENTS - 1];
    // The raw -122.42 is used here although the line was laid towards 237.58; both name the same
    // point on the globe.
    Vec3 san_francisco = geo_to_point(-122.42f, 37.77f, ROUTER_HEIGHT);
    EXPECT_NEAR(last.x, san_francisco.x, 1e-4);
    EXPECT_NEAR(last.z, san_francisco.z, 1e-4);
}

TEST_F(RouteFile, RoutersAndLinksDrawTheirLines)
{
    load("router=1,139750000,35680000\nrouter=2,-122420000,37770000\nrti=1,2\n");
    // Calls the draw functions by hand in list order, so the recording holds only what the scene
    // objects draw.
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (o->on_draw) o->on_draw(o);
    auto draws = render_recording_calls(device, REC_DRAW_PRIMITIVE);
    // Two routers and one link; the earth anchor contributes no draw. Asserted because the lines
    // below index into the result.
    ASSERT_EQ(draws.size(), 3u);
    // Objects stand in creation order: routers newest first, then the link.
    EXPECT_EQ(draws[0]->value, uint32_t(ROUTER_RING_POINTS));
    EXPECT_EQ(draws[1]->value, uint32_t(ROUTER_RING_POINTS));
    EXPECT_EQ(draws[2]->value, uint32_t(ROUTE_LINK_SEGMENTS));
    EXPECT_EQ(draws[0]->primitive, PT_LINELIST);
    // Diffuse divides the colour by 256 and emissive by 255, so the two expected values differ on
    // purpose of the check and must not be merged.
    EXPECT_FLOAT_EQ(draws[0]->draw.material.diffuse.r, 200 / 256.0f);
    EXPECT_FLOAT_EQ(draws[0]->draw.material.emissive.r, 200 / 255.0f);
    EXPECT_FLOAT_EQ(draws[0]->draw.material.emissive.g, 0.0f);
    EXPECT_FLOAT_EQ(draws[0]->draw.material.ambient.r, 0.0f);
    // The link's diffuse value lies above 1 and must reach the device unclamped.
    EXPECT_FLOAT_EQ(draws[2]->draw.material.diffuse.r, 3.0f);
    EXPECT_FLOAT_EQ(draws[2]->draw.material.ambient.g, 1.0f);

    // The star: 12 lines from the centre at radius 1.14 to a ring at radius 0.94.
    const RouterObject *r = static_cast<const RouterObject *>(scene_object_find("router_1")->data);
    Vec3 *v = static_cast<Vec3 *>(device->vertex_buffer_lock(device, r->vertex_buffer));
    EXPECT_NEAR(vec3_length(v[0]), 1.14f, 1e-5);
    EXPECT_NEAR(vec3_length(v[1]), 0.94f, 1e-5);
    // Twelve lines of two points each make 24 vertices, so index 23 is the outer end of the last
    // line.
    EXPECT_NEAR(vec3_length(v[23]), 0.94f, 1e-5);
    device->vertex_buffer_unlock(device, r->vertex_buffer);
}

struct LineCase {
    const char *name;
    const char *file;
    // The expected number of table entries after the whole text was read, not the number of lines
    // in it.
    int routers, links;
};

// RouteScene is a plain fixture, so the parameter support is added through WithParamInterface.
class RouteFileLines : public RouteScene, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(RouteFileLines, AddWhatTheyShould)
{
    load(GetParam().file);
    EXPECT_EQ(router_count(), GetParam().routers);
    EXPECT_EQ(rti_count(), GetParam().links);
}

// Two kinds of bad line behave differently. An id out of range drops only its own line, so router
// 199 is still read after 200 and -1. A line with too few values ends the reading, so router 3
// never arrives in the two Short cases. Keys match by exact case and spacing, and a link from a
// router to itself counts as an entry.
INSTANTIATE_TEST_SUITE_P(
    Lines, RouteFileLines,
    ::testing::Values(
        LineCase{"Comment", "#router=5,0,0\n# router=6,0,0\nrouter=7,0,0\n", 1, 0},
        LineCase{"CapitalR", "Router=5,0,0\nRTI=5,5\nrouter=6,0,0\n", 1, 0},
        LineCase{"BlanksCount", "router =5,0,0\n rti=5,5\n", 0, 0},
        LineCase{"ShortRouterEndsTheReading", "router=1,0,0\nrouter=2,5\nrouter=3,0,0\n", 1, 0},
        LineCase{"ShortLinkEndsTheReading", "router=1,0,0\nrti=1\nrouter=3,0,0\n", 1, 0},
        LineCase{"CarriageReturns", "router=1,0,0\r\nrouter=2,1000000,0\r\nrti=1,2\r\n", 2, 1},
        LineCase{"NonNumericReadsAsZero", "router=x,y,z\n", 1, 0},
        LineCase{"IdsOutOfRange", "router=200,0,0\nrouter=-1,0,0\nrouter=199,0,0\n", 1, 0},
        LineCase{"LinkOutOfRange", "router=1,0,0\nrti=1,250\nrti=-3,1\nrti=1,1\n", 1, 1},
        LineCase{"OtherKeys", "name=x\n=1,2,3\nrouter=1,0,0\n", 1, 0}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST_F(RouteFile, IdsOutOfRangeNeverReachTheTable)
{
    // The last link names a negative id as its start, so both ends of a link are covered by the
    // range check.
    std::string log = load("router=1,0,0\nrouter=200,1000000,0\nrouter=-7,0,0\n"
                           "rti=1,200\nrti=-7,1\n");
    EXPECT_EQ(scene_object_find("router_200"), nullptr);
    EXPECT_EQ(scene_object_find("router_-7"), nullptr);
    EXPECT_EQ(scene_object_find("rti_1_200"), nullptr);
    EXPECT_NE(log.find("router id 200 out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("rti 1,200 names a router id out of range"), std::string::npos) << log;
    // Asks at 1 degree east, exactly where the refused router 200 would stand. Getting router 1
    // back shows that 200 was not stored.
    EXPECT_EQ(nearest_router(1.0f, 0.0f), 1);
}

TEST_F(RouteFile, MoreThan200RoutersDropsTheRest)
{
    std::string text;
    for (int i = 0; i < 205; i++)
        text += "router=" + std::to_string(i % 200) + "," + std::to_string(i * 100000) + ",0\n";
    std::string log = load(text);
    EXPECT_EQ(router_count(), ROUTER_MAX);
    size_t dropped = 0;
    for (size_t at = log.find("cannot add router."); at != std::string::npos;
         at = log.find("cannot add router.", at + 1))
        dropped++;
    EXPECT_EQ(dropped, 5u);
}

TEST_F(RouteFile, MoreThan1000LinksDropsTheRest)
{
    std::string text = "router=1,0,0\nrouter=2,1000000,0\n";
    // The same link is repeated on purpose: duplicates are not merged, each takes an entry, and
    // the table fills at 1000.
    for (int i = 0; i < 1002; i++)
        text += "rti=1,2\n";
    std::string log = load(text);
    EXPECT_EQ(rti_count(), RTI_MAX);
    EXPECT_NE(log.find("cannot add rti"), std::string::npos);
}

TEST_F(RouteFile, UnknownRouterInALinkDrawsNothingAndCostsNothing)
{
    std::string log = load("router=1,0,0\nrti=1,7\n");
    EXPECT_NE(log.find("Bad routing info!!"), std::string::npos);
    SceneObject *link = scene_object_find("rti_1_7");
    // The object is still created for a link with an unknown router; it merely has no draw or free
    // function.
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->on_draw, nullptr);
    EXPECT_EQ(link->on_free, nullptr);
    EXPECT_EQ(route_cost(1, 7), ROUTE_NO_LINK);
    EXPECT_EQ(route_cost(7, 1), ROUTE_NO_LINK);
}

TEST_F(RouteFile, MissingFileGivesAnEmptyGraph)
{
    // A missing file counts as success and leaves an empty graph. The loader is called directly
    // because load() would write a file first.
    EXPECT_TRUE(load_route_file((folder / "none.txt").c_str()));
    EXPECT_EQ(router_count(), 0);
    EXPECT_EQ(nearest_router(0, 0), -1);
    // Starts with a value other than -1, so the check below proves that every entry was
    // overwritten, while cost must keep its 5.
    int32_t path[4] = {7, 7, 7, 7};
    float cost = 5.0f;
    find_route(0, 0, 10, 10, path, 4, &cost);
    for (int32_t id : path)
        EXPECT_EQ(id, -1);
    EXPECT_EQ(cost, 5.0f);
}

// The graph does not depend on the scene: without an earth nothing is drawn, but the links
// cost what they measure and flights can follow them.
TEST_F(RouteFile, WithoutEarthThereAreNoObjectsButTheGraphIsWhole)
{
    // Has to come before load, which creates the route objects only if it finds an earth.
    scene_object_remove("earth");
    load("router=1,0,0\nrouter=2,1000000,0\nrti=1,2\n");
    EXPECT_EQ(scene_list_head(), nullptr);
    EXPECT_EQ(router_count(), 2);
    EXPECT_FLOAT_EQ(route_cost(1, 2), 1.0f);
    EXPECT_EQ(nearest_router(0.9f, 0), 2);
}

TEST_F(RouteFile, RouterWithoutVertexBufferIsMarkedForRemoval)
{
    // Set before load, since the router object and its buffer are created there.
    render_recording(device)->fail_vertex_buffers = 1;
    load("router=1,0,0\n");
    SceneObject *r = scene_object_find("router_1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->remove_mark, 1);
    // The mark alone leaves the object in the scene; it goes away during this update.
    scene_update_all();
    EXPECT_EQ(scene_object_find("router_1"), nullptr);
}

TEST_F(RouteFile, ALoadReplacesTheEarlierGraph)
{
    load("router=1,0,0\nrouter=2,1000000,0\nrti=1,2\n");
    // Frees the scene but leaves the graph alone, so the old routers and links can only vanish
    // through the next load. The earth goes too and must be made again.
    scene_free_all();
    scene_object_create(0, 0, "earth");
    load("router=3,0,0\n");
    EXPECT_EQ(router_count(), 1);
    // Router 2 of the first file stood exactly here, so a leftover entry would win over router 3.
    EXPECT_EQ(nearest_router(1, 0), 3);
    EXPECT_EQ(route_cost(1, 2), ROUTE_NO_LINK);
}

} // namespace

namespace
{

// The router network we ship: every line is read, every link has both routers, and every
// router can reach every other one, so no flight has to fall back to flying straight.
TEST_F(RouteFile, TheShippedNetworkIsWholeAndConnected)
{
    std::ifstream in(PARVELA_SOURCE_DIR "/assets/route.txt");
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string log = load(text);
    EXPECT_EQ(log.find("Bad routing info"), std::string::npos) << log;
    EXPECT_EQ(log.find("out of range"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot add"), std::string::npos) << log;
    size_t routers = 0, links = 0;
    // Counts keys that follow a line break, which leaves out commented lines. A router or link on
    // the very first line of the asset would not be counted, so that line must be something else.
    for (size_t at = text.find("\nrouter="); at != std::string::npos;
         at = text.find("\nrouter=", at + 1))
        routers++;
    for (size_t at = text.find("\nrti="); at != std::string::npos; at = text.find("\nrti=", at + 1))
        links++;
    EXPECT_EQ(router_count(), int(routers));
    EXPECT_EQ(rti_count(), int(links));
    // Guards ids.back() below, which needs at least one router.
    ASSERT_GT(router_count(), 1);

    std::vector<int32_t> ids;
    for (void *e = qel_array_first(router_array()); e; e = qel_array_next(router_array(), e))
        ids.push_back(static_cast<const RouterEntry *>(e)->id);
    int32_t path[ROUTE_PATH_CAPACITY];
    for (int32_t to : ids) {
        float cost = -1;
        // One fixed start is enough: links cost the same both ways, so if it reaches every router,
        // any two are connected through it.
        find_route_between(ids.back(), to, path, ROUTE_PATH_CAPACITY, &cost);
        EXPECT_GE(route_last_index(path, ROUTE_PATH_CAPACITY), 0) << "router " << to;
    }
}

} // namespace
