// A trail's drawn segments: smooth stretches joined into longer ones, yet every step that
// shows drawn, nothing the horizon hides, bends and band edges kept, no point off its segment.
#include "scene/flight_trail.h"

#include "scene/horizon.h"
#include "scene/render_device.h"
#include "tests/support/render_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr float RADIUS = 1.14f; // the markers' height, where flights fly

// On a circle through the eye's direction (+z): 0 degrees faces the eye.
Vec3 on_circle(float degrees)
{
    float a = degrees * 3.14159265f / 180.0f;
    return {RADIUS * std::sin(a), 0.0f, RADIUS * std::cos(a)};
}

// Seen from 5 along +z over the unit sphere: past some 104 degrees the circle is hidden.
Horizon eye_at_five()
{
    Horizon h = {};
    h.eye = {0.0f, 0.0f, 5.0f};
    h.distance = 5.0f;
    h.inner = 1.0f;
    h.radius = 1.2f;
    h.bound = horizon_bound(h.distance, h.inner, h.radius, &h.may_hide);
    return h;
}

struct Case {
    const char *name;
    std::vector<Vec3> path; // oldest first, as flown
    int most_segments;      // the joining must not draw more than this
};

std::vector<Vec3> arc(float from, float to, float step)
{
    std::vector<Vec3> out;
    for (float a = from; a <= to + 1e-3f; a += step)
        out.push_back(on_circle(a));
    return out;
}

// Along the circle, then at a right angle up towards the pole: the hop at a router.
std::vector<Vec3> bend()
{
    std::vector<Vec3> out = arc(0.0f, 44.0f, 1.0f);
    Vec3 corner = out.back();
    for (int i = 1; i <= 45; i++) {
        float a = float(i) * 3.14159265f / 180.0f;
        Vec3 up = {corner.x * std::cos(a), RADIUS * std::sin(a), corner.z * std::cos(a)};
        out.push_back(up);
    }
    return out;
}

std::vector<Vec3> zigzag()
{
    std::vector<Vec3> out = arc(0.0f, 89.0f, 1.0f);
    for (size_t i = 0; i < out.size(); i += 2)
        out[i].y += 0.01f;
    return out;
}

// The index of a drawn position among the trail's points (newest = 0); -1 if none.
int index_of(const FlightTrail *t, Vec3 p)
{
    for (int i = 0; i < t->count; i++) {
        Vec3 q = trail_point(t, i);
        if (q.x == p.x && q.y == p.y && q.z == p.z) return i;
    }
    return -1;
}

float distance_to_segment(Vec3 p, Vec3 a, Vec3 b)
{
    Vec3 ab = vec3_sub(b, a);
    float t = vec3_dot(vec3_sub(p, a), ab) / vec3_dot(ab, ab);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return vec3_length(vec3_sub(p, vec3_add(a, vec3_scale(ab, t))));
}

TEST(FlightTrail, JoinsSmoothStretchesAndKeepsEveryStepThatShows)
{
    const int per_band = (TRAIL_POINTS - 1 + TRAIL_BANDS - 1) / TRAIL_BANDS;
    const Case cases[] = {
        {"smooth, one degree a frame", arc(0.0f, 89.0f, 1.0f), 24},
        {"a right-angle bend", bend(), 24},
        {"a zig-zag: nothing to join", zigzag(), TRAIL_POINTS - 1},
        {"over the horizon and behind it", arc(60.0f, 149.0f, 1.0f), 24},
        // The horizon falls on the last point a segment could reach: it must end before it.
        {"the horizon at a segment's far end", arc(61.0f, 150.0f, 1.0f), 24},
        {"a short trail", arc(0.0f, 2.0f, 1.0f), 1},
    };
    Horizon horizon = eye_at_five();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RenderDevice *d = render_device_create_recording(640, 480);
        VertexBuffer *vb = d->vertex_buffer_create(d, VF_XYZ, TRAIL_VERTICES);
        FlightTrail t;
        trail_clear(&t);
        for (Vec3 p : c.path)
            trail_push(&t, p);
        trail_draw(d, vb, &t, 150, 60, 230, &horizon);

        // Each drawn segment as the indices of its two points, newest first.
        struct Drawn {
            int newer, older;
        };
        std::vector<Drawn> drawn;
        const Vec3 *v = static_cast<const Vec3 *>(d->vertex_buffer_lock(d, vb));
        for (const RecordedCall *call : render_recording_calls(d, REC_DRAW_PRIMITIVE))
            for (uint32_t k = 0; k < call->value; k++) {
                uint32_t at = call->start + 2 * k;
                drawn.push_back({index_of(&t, v[at]), index_of(&t, v[at + 1])});
            }
        d->vertex_buffer_unlock(d, vb);

        std::vector<bool> covered(size_t(t.count), false); // step i: from point i to i + 1
        for (const Drawn &s : drawn) {
            ASSERT_GE(s.newer, 0);
            ASSERT_GT(s.older, s.newer);
            EXPECT_LE(s.older - s.newer, TRAIL_CHORD_STEPS);
            EXPECT_EQ(s.newer / per_band, (s.older - 1) / per_band) << "across a band's edge";
            Vec3 a = trail_point(&t, s.newer), b = trail_point(&t, s.older);
            for (int i = s.newer; i < s.older; i++) {
                covered[size_t(i)] = true;
                bool both_hidden = horizon_hides(&horizon, trail_point(&t, i)) &&
                                   horizon_hides(&horizon, trail_point(&t, i + 1));
                EXPECT_FALSE(both_hidden) << "step " << i << " is behind the horizon";
                if (i == s.newer) continue;
                EXPECT_LE(distance_to_segment(trail_point(&t, i), a, b),
                          TRAIL_CHORD_TOLERANCE * RADIUS * 1.01f)
                    << "point " << i;
            }
        }
        int shown = 0;
        for (int i = 0; i + 1 < t.count; i++) {
            bool shows = !(horizon_hides(&horizon, trail_point(&t, i)) &&
                           horizon_hides(&horizon, trail_point(&t, i + 1)));
            shown += shows;
            if (!shows) continue;
            EXPECT_TRUE(covered[size_t(i)]) << "step " << i << " is not drawn";
        }
        EXPECT_GT(shown, 0);
        EXPECT_LE(int(drawn.size()), c.most_segments);
        d->vertex_buffer_release(d, vb);
        render_device_release(d);
    }
}

} // namespace
