// Message flights between user markers: the date-line rule, one step per drawn frame, hops
// along the routers, and what an arrival hands to the arrival callback.
#include "base/settings.h"
#include "route/route_file.h"
#include "route/route_graph.h"
#include "scene/frame.h"
#include "scene/geo.h"
#include "scene/message_flight.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/spark.h"
#include "scene/user_point.h"
#include "tests/support/render_recording.h"
#include "tests/support/temp_folder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// What the arrival callback was handed, copied: the flight is gone after the update pass.
struct Arrival {
    uint32_t sender_id;
    float longitude, latitude;
    std::string text, nickname;
    int r, g, b;
};
// The callback gets nothing but the flight, so what it collects has to live outside the fixture.
// SetUp empties it for each test.
std::vector<Arrival> g_arrivals;
void arrived(const MessageFlight *f)
{
    g_arrivals.push_back({f->sender_id, f->sender_longitude, f->sender_latitude, f->text,
                          f->nickname, f->r, f->g, f->b});
}

struct FlightTest : ::testing::Test {
    RenderDevice *device = nullptr;
    SceneObject *earth = nullptr;
    TempFolder temp{"flight"};
    std::filesystem::path folder = temp.path();

    void SetUp() override
    {
        settings_reset_defaults();
        // Flights go straight unless a test calls routes(), which switches this on again. It must
        // follow the reset, which would overwrite it.
        setting_set_number(Setting::view_findroute, 0);
        device = render_device_create_recording(640, 480);
        earth = scene_object_create(0, 0, "earth");
        g_arrivals.clear();
        message_flight_set_arrival(arrived);
    }
    void TearDown() override
    {
        // Flights own buffers made through the device, so the scene is freed before the device.
        // The route graph, the callback and the settings outlive a fixture and are put back for
        // the next test.
        scene_free_all();
        route_graph_release();
        message_flight_set_arrival(nullptr);
        render_device_release(device);
        settings_reset_defaults();
    }
    // Writes a route file, loads it and switches route finding on. Coordinates in the file are
    // millionths of a degree, so "router=5,10000000,10000000" lies at longitude 10, latitude 10.
    void routes(const std::string &text)
    {
        std::filesystem::path path = folder / "route.txt";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the load reads it.
        std::ofstream(path) << text;
        ASSERT_TRUE(load_route_file(path.c_str()));
        setting_set_number(Setting::view_findroute, 1);
    }
    // Every marker has the colour 10, 200, 30. Tests look for the green 200 in the materials drawn
    // and in the arrivals.
    SceneObject *marker(uint32_t id, float lon, float lat)
    {
        EXPECT_EQ(user_point_create(id, ("user" + std::to_string(id)).c_str(), lon, lat,
                                    GEO_MARKER_HEIGHT, earth, 10, 200, 30),
                  1);
        return user_point_find(id);
    }
    // The flight object created last.
    SceneObject *flight()
    {
        SceneObject *found = nullptr;
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (std::string(o->name).rfind("msg_", 0) == 0) found = o;
        return found;
    }
    // Needs a flight in the scene, since the result of flight() is used without a null check.
    MessageFlight *data()
    {
        return static_cast<MessageFlight *>(flight()->data);
    }
    // One main-loop pass that draws: the update pass, then the frame.
    void pass()
    {
        // The update removes objects marked earlier, and the draw moves the flight. A flight that
        // arrives while drawing therefore stays in the list, marked, until the next update.
        scene_update_all();
        draw_frame(device);
    }
    // Passes until the flight is gone (at most limit); the number of drawn frames it lived.
    int fly(int limit = 1000)
    {
        int frames = 0;
        while (flight() && frames < limit) {
            pass();
            frames++;
            // Stopping at the mark counts the arrival frame but not the pass that would only
            // remove the flight. The update after the loop does that removal, so flight() is null
            // afterwards unless the limit was reached first.
            if (flight() && flight()->remove_mark) break;
        }
        scene_update_all();
        return frames;
    }
};

TEST_F(FlightTest, CrossesTheDateLineEastwardTheShortWay)
{
    SceneObject *a = marker(1, 170, 10), *b = marker(2, -170, 10);
    ASSERT_EQ(message_flight_create(a, b, earth, "hi", 1, "user1"), 1);
    MessageFlight *f = data();
    EXPECT_EQ(f->start_longitude, 170.0f);
    // The end is stored as 190 and not -170, so the way is 20 degrees east instead of 340 west.
    // Speed is the share of the way flown per step: 1/20 is one degree.
    EXPECT_EQ(f->end_longitude, 190.0f);
    EXPECT_FLOAT_EQ(f->speed, 1.0f / 20.0f);
    float lon, lat, before = 170.0f;
    // Nineteen steps stop one short of the end, at 170 + 19 = 189, so each step still has to
    // report a plain move.
    for (int i = 0; i < 19; i++) {
        ASSERT_EQ(message_flight_step(f, &lon, &lat), FLIGHT_STEP_MOVED);
        EXPECT_NEAR(lon - before, 1.0f, 1e-4);
        EXPECT_FLOAT_EQ(lat, 10.0f);
        before = lon;
    }
    EXPECT_NEAR(lon, 189.0f, 1e-3);
}

TEST_F(FlightTest, WithoutRoutesFiftyFramesThenArrivalInTheFiftyFirst)
{
    // 30 and 40 degrees give a way of 50 by the 3-4-5 triangle, so at one degree a frame the
    // flight takes 50 steps and arrives in the next.
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 30, 40);
    ASSERT_EQ(message_flight_create(a, b, earth, "hello", 1, "user1"), 1);
    SceneObject *o = flight();
    EXPECT_STREQ(o->name, "msg_0.000000_0.000000_30.000000_40.000000");
    EXPECT_EQ(o->anchor, earth);
    // Kept for comparing only: it tells this flight's spark draws from the others even after the
    // flight has gone.
    VertexBuffer *vb = data()->vertex_buffer;
    for (int frame = 1; frame <= 50; frame++) {
        pass();
        ASSERT_EQ(flight(), o);
        ASSERT_EQ(o->remove_mark, 0) << "frame " << frame;
    }
    EXPECT_TRUE(g_arrivals.empty());
    pass();
    EXPECT_EQ(o->remove_mark, 1);
    EXPECT_EQ(g_arrivals.size(), 1u);
    size_t spark_draws = 0;
    for (const RecordedCall *c : render_recording_calls(device, REC_DRAW_PRIMITIVE)) {
        if (c->object != vb) continue;
        spark_draws++;
        EXPECT_EQ(c->value, uint32_t(SPARK_LINES));
        // The two parts scale differently: the green 200 gives 200 / 256 = 0.78125 as diffuse but
        // 200 / 255, about 0.784, as emissive.
        EXPECT_FLOAT_EQ(c->draw.material.diffuse.g, 200 / 256.0f);
        EXPECT_FLOAT_EQ(c->draw.material.emissive.g, 200 / 255.0f);
        EXPECT_FLOAT_EQ(c->draw.material.ambient.g, 0.0f);
    }
    EXPECT_EQ(spark_draws, 51u); // the arrival frame is drawn too
    pass();
    EXPECT_EQ(flight(), nullptr);
    EXPECT_EQ(g_arrivals.size(), 1u); // delivered once
}

// The trail follows the path already flown, newest segments brightest, three pixels wide and
// at most three seconds long; with view_trails 0 only the sparks are drawn.
TEST_F(FlightTest, TheTrailFollowsThePathFlownAndFadesWithAge)
{
    // 120 degrees keep the flight in the air through the 102 passes of this test.
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 120, 0);
    ASSERT_EQ(message_flight_create(a, b, earth, "", 0, "user1"), 1);
    VertexBuffer *trail = data()->trail_buffer;
    ASSERT_NE(trail, nullptr);
    auto trail_draws = [&] {
        std::vector<const RecordedCall *> out;
        for (const RecordedCall *c : render_recording_calls(device, REC_DRAW_PRIMITIVE))
            if (c->object == trail) out.push_back(c);
        return out;
    };
    pass();
    EXPECT_TRUE(trail_draws().empty()); // one point is no line yet
    for (int i = 0; i < 99; i++)
        pass();
    // A hundred passes have flown more points than the trail holds, so the count stands at its
    // limit.
    EXPECT_EQ(data()->trail.count, TRAIL_POINTS);
    render_recording(device)->calls.clear();
    pass();
    auto draws = trail_draws();
    ASSERT_EQ(draws.size(), size_t(TRAIL_BANDS));
    uint32_t segments = 0;
    for (size_t i = 0; i < draws.size(); i++) {
        segments += draws[i]->value;
        EXPECT_EQ(draws[i]->draw.render_states[RS_LINEWIDTH], TRAIL_LINE_WIDTH);
        if (i > 0) {
            EXPECT_LT(draws[i]->draw.material.emissive.g, draws[i - 1]->draw.material.emissive.g);
            // start counts vertices and value counts segments of two vertices each, so every band
            // must begin where the one before it ends, without gap or overlap.
            EXPECT_EQ(draws[i]->start, draws[i - 1]->start + 2 * draws[i - 1]->value);
        }
    }
    // Along the equator the steps join (four a segment, band by band).
    EXPECT_EQ(segments, uint32_t(TRAIL_BANDS * 4));
    EXPECT_FLOAT_EQ(draws[0]->draw.material.emissive.g, 200 / 255.0f);
    // Newest first: from the flight's point back along its way, one degree per frame.
    Vec3 *v = static_cast<Vec3 *>(device->vertex_buffer_lock(device, trail));
    float lon, lat;
    // After 101 passes the first vertex is at longitude 101. The last vertex is the oldest point
    // kept, TRAIL_POINTS - 1 steps of one degree behind it.
    point_to_geo(v[0], &lon, &lat);
    EXPECT_NEAR(lon, 101.0f, 1e-3f);
    point_to_geo(v[2 * (segments - 1) + 1], &lon, &lat);
    EXPECT_NEAR(lon, 101.0f - (TRAIL_POINTS - 1), 1e-3f);
    device->vertex_buffer_unlock(device, trail);

    // The setting is changed while the flight is under way and must take effect in the next frame,
    // not only for new flights.
    setting_set_number(Setting::view_trails, 0);
    render_recording(device)->calls.clear();
    pass();
    EXPECT_TRUE(trail_draws().empty());
    EXPECT_EQ(render_recording(device)->calls.empty(), false);
}

TEST_F(FlightTest, SparksStayAtTheMarkersHeight)
{
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 30, 40);
    message_flight_create(a, b, earth, "x", 0, "user1");
    pass();
    Vec3 *v = static_cast<Vec3 *>(device->vertex_buffer_lock(device, data()->vertex_buffer));
    // One step is 1/50 of the way to (30, 40), which puts the flight at (0.6, 0.8).
    Vec3 expected = geo_to_point(0.6f, 0.8f, GEO_MARKER_HEIGHT);
    // Each spark is a pair of vertices: the even one sits on the flight's point, the odd one at
    // most 0.012375 away from it.
    for (int i = 0; i < SPARK_LINES; i++) {
        EXPECT_NEAR(vec3_length(vec3_sub(v[2 * i], expected)), 0.0f, 1e-5);
        EXPECT_LE(vec3_length(vec3_sub(v[2 * i + 1], v[2 * i])), 0.012375f + 1e-6);
    }
    device->vertex_buffer_unlock(device, data()->vertex_buffer);
}

TEST_F(FlightTest, RandomOffsetHasTheGivenLength)
{
    srand(7);
    Vec3 p = {0.5f, -1.0f, 0.25f};
    // The length 0 is included because the offset must then give back the point itself, not a NaN
    // from scaling a zero vector.
    for (float d : {0.0f, 0.001f, 0.012375f}) {
        for (int i = 0; i < 20; i++)
            EXPECT_NEAR(vec3_length(vec3_sub(random_offset(p, d), p)), d, 1e-6);
    }
}

// The segments a flight flies, as (start, end) coordinate pairs, read at each hop.
std::vector<std::pair<Vec3, Vec3>> segments_of(MessageFlight *f)
{
    // Steps the flight directly, without frames, and so uses it up. The first segment is noted
    // before any step. When a step reports a hop, the flight already holds the new start and end,
    // so each later segment is read right there.
    std::vector<std::pair<Vec3, Vec3>> out;
    out.push_back(
        {{f->start_longitude, f->start_latitude, 0}, {f->end_longitude, f->end_latitude, 0}});
    float lon, lat;
    // The limit ends the loop even if a flight never arrives, and the segment count in the test
    // then shows what went wrong.
    for (int i = 0; i < 10000; i++) {
        FlightStep s = message_flight_step(f, &lon, &lat);
        if (s == FLIGHT_STEP_ARRIVED) break;
        if (s == FLIGHT_STEP_HOPPED)
            out.push_back({{f->start_longitude, f->start_latitude, 0},
                           {f->end_longitude, f->end_latitude, 0}});
    }
    return out;
}

void expect_segment(const std::pair<Vec3, Vec3> &s, float lon0, float lat0, float lon1, float lat1)
{
    EXPECT_NEAR(s.first.x, lon0, 1e-4);
    EXPECT_NEAR(s.first.y, lat0, 1e-4);
    EXPECT_NEAR(s.second.x, lon1, 1e-4);
    EXPECT_NEAR(s.second.y, lat1, 1e-4);
}

TEST_F(FlightTest, OneRouterNearestToBothGoesSenderRouterReceiver)
{
    // Router 5 at (10, 10) is nearer to both markers than router 6 at (80, -40), so the route is
    // that one router.
    routes("router=5,10000000,10000000\nrouter=6,80000000,-40000000\n");
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 20, 0);
    message_flight_create(a, b, earth, "x", 1, "user1");
    MessageFlight *f = data();
    EXPECT_EQ(f->route[0], 5);
    // -1 ends the list of routers. hop_index is 0 for one router and would be -1 for a straight
    // flight.
    EXPECT_EQ(f->route[1], -1);
    EXPECT_EQ(f->hop_index, 0);
    auto s = segments_of(f);
    ASSERT_EQ(s.size(), 2u);
    expect_segment(s[0], 0, 0, 10, 10);
    expect_segment(s[1], 10, 10, 20, 0);
}

TEST_F(FlightTest, HopsAlongTheRoutersFromTheSenderSide)
{
    // The rti lines link the routers in a chain, 1-2-3-4, so there is just one way from the
    // sender's router 1 to the receiver's router 4.
    routes("router=1,0,0\nrouter=2,100000000,0\nrouter=3,170000000,0\nrouter=4,-150000000,0\n"
           "rti=1,2\nrti=2,3\nrti=3,4\n");
    SceneObject *a = marker(1, 1, 1), *b = marker(2, -151, 1);
    message_flight_create(a, b, earth, "x", 1, "user1");
    MessageFlight *f = data();
    EXPECT_EQ(f->hop_index, 3);
    auto s = segments_of(f);
    // Four routers give three links, and the ways from the sender and to the receiver make five
    // segments.
    ASSERT_EQ(s.size(), 5u);
    expect_segment(s[0], 1, 1, 0, 0);
    expect_segment(s[1], 0, 0, 100, 0);
    expect_segment(s[2], 100, 0, 170, 0);
    expect_segment(s[3], 170, 0, 210, 0); // over the date line: 40 degrees east
    // Router 4 was reached as 210 but the next segment starts from -150, its own longitude.
    // Otherwise the last degree to -151 would look like a flight around the globe.
    expect_segment(s[4], -150, 0, -151, 1);
}

TEST_F(FlightTest, UnreachableReceiverFliesStraight)
{
    // Each marker has a router of its own nearby, so a route would need a link between the two.
    // Without one the flight ignores both routers.
    routes("router=1,0,0\nrouter=2,50000000,0\n"); // no link between them
    SceneObject *a = marker(1, 1, 0), *b = marker(2, 49, 0);
    message_flight_create(a, b, earth, "x", 1, "user1");
    EXPECT_EQ(data()->hop_index, -1);
    auto s = segments_of(data());
    ASSERT_EQ(s.size(), 1u);
    expect_segment(s[0], 1, 0, 49, 0);
}

TEST_F(FlightTest, RouteFindingOffIgnoresTheRouters)
{
    routes("router=5,10000000,10000000\n");
    // routes() has just switched this on. Switching it off leaves the routers loaded, so the
    // setting alone decides that the flight goes straight.
    setting_set_number(Setting::view_findroute, 0);
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 20, 0);
    message_flight_create(a, b, earth, "x", 1, "user1");
    EXPECT_EQ(data()->hop_index, -1);
    EXPECT_EQ(data()->route[0], -1);
    EXPECT_EQ(data()->end_longitude, 20.0f);
}

TEST_F(FlightTest, ZeroLengthSegmentEndsAtTheFirstStep)
{
    // Both markers lie at the same place, so the way has length 0 and a speed of one over the
    // length would not be finite.
    SceneObject *a = marker(1, 5, 5), *b = marker(2, 5, 5);
    message_flight_create(a, b, earth, "x", 1, "user1");
    float lon, lat;
    EXPECT_EQ(message_flight_step(data(), &lon, &lat), FLIGHT_STEP_ARRIVED);
    EXPECT_EQ(lon, 5.0f); // a finite place to draw the last frame
    EXPECT_EQ(lat, 5.0f);

    // Now both segments have length 0, from sender to router and from router to receiver. Each
    // takes one step, so a hop comes before the arrival. data() gives the newer flight, as the
    // first one is still in the list.
    routes("router=9,5000000,5000000\n"); // the sender sits on the router
    message_flight_create(a, b, earth, "x", 1, "user1");
    EXPECT_EQ(message_flight_step(data(), &lon, &lat), FLIGHT_STEP_HOPPED);
    EXPECT_EQ(message_flight_step(data(), &lon, &lat), FLIGHT_STEP_ARRIVED);
}

// The callback gets each carried message once, with the flight's own copies of the sender's
// place and colour, the text and the nickname.
TEST_F(FlightTest, ArrivalHandsEachMessageToTheCallbackOnce)
{
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 3, 4);
    message_flight_create(a, b, earth, "first", 1, "alice");
    // The first flight is flown to its end before the second is created, which fixes the order of
    // the arrivals.
    fly();
    message_flight_create(a, b, earth, "second", 1, "alice");
    fly();
    ASSERT_EQ(g_arrivals.size(), 2u);
    const Arrival &m = g_arrivals[0];
    EXPECT_EQ(m.sender_id, 1u);
    EXPECT_EQ(m.longitude, 0.0f);
    EXPECT_EQ(m.latitude, 0.0f);
    EXPECT_EQ(m.text, "first");
    EXPECT_EQ(m.nickname, "alice");
    EXPECT_EQ(m.g, 200);
    EXPECT_EQ(g_arrivals[1].text, "second");
}

TEST_F(FlightTest, ANoticeFlightEndsWithoutTheCallback)
{
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 3, 4);
    // The 0 after the text marks a flight that carries no message. It flies and is removed like
    // the others but must not reach the callback.
    message_flight_create(a, b, earth, "", 0, "user1");
    EXPECT_GT(fly(), 0);
    EXPECT_EQ(flight(), nullptr);
    EXPECT_TRUE(g_arrivals.empty());
}

// Without a callback (tools, benchmarks) a flight that carries a message just ends.
TEST_F(FlightTest, WithoutACallbackAFlightJustEnds)
{
    // Takes away the callback that SetUp installed, so arriving must cope with having none.
    message_flight_set_arrival(nullptr);
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 3, 4);
    message_flight_create(a, b, earth, "x", 1, "user1");
    EXPECT_GT(fly(), 0);
    EXPECT_EQ(flight(), nullptr);
}

TEST_F(FlightTest, MarkersRemovedMidFlightDoNotDisturbIt)
{
    SceneObject *a = marker(1, 0, 0), *b = marker(2, 30, 40);
    // The text is longer than a flight carries: the first 128 of these 200 characters arrive.
    std::string text(200, 'w');
    message_flight_create(a, b, earth, text.c_str(), 1, "alice");
    for (int i = 0; i < 10; i++)
        pass();
    // First the sender alone is removed, then the whole marker group is marked, and the next
    // update frees them. From there on the flight can use only its own copies.
    user_point_remove(1);
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    // Ten passes are already flown and fly() adds 41, the same 51 frames as for an undisturbed
    // flight over this distance.
    EXPECT_EQ(fly() + 10, 51);
    ASSERT_EQ(g_arrivals.size(), 1u);
    EXPECT_EQ(g_arrivals[0].sender_id, 1u);
    EXPECT_EQ(g_arrivals[0].text, text.substr(0, 128));
}

TEST_F(FlightTest, CreationNeedsTwoMarkersAndABuffer)
{
    SceneObject *a = marker(1, 0, 0);
    // The earth is a scene object but not a user marker. This and the null sender are refused
    // before a flight object is made, as the null from flight() below shows.
    EXPECT_EQ(message_flight_create(a, earth, earth, "x", 1, "n"), 0);
    EXPECT_EQ(message_flight_create(nullptr, a, earth, "x", 1, "n"), 0);
    EXPECT_EQ(flight(), nullptr);
    SceneObject *b = marker(2, 1, 1);
    // Here the markers are good and the buffer fails, when the flight object already exists.
    // Creation returns 0 and leaves the object marked, so the next update removes it and the
    // caller has nothing to clean up.
    render_recording(device)->fail_vertex_buffers = 1;
    EXPECT_EQ(message_flight_create(a, b, earth, "x", 1, "n"), 0);
    ASSERT_NE(flight(), nullptr);
    EXPECT_EQ(flight()->remove_mark, 1);
    scene_update_all();
    EXPECT_EQ(flight(), nullptr);
}

} // namespace
