// Frame drawing and the device's creation and reset states, through the recording device.
#include "scene/frame.h"

#include "scene/camera.h"
#include "scene/scene_list.h"
#include "scene/space.h"
#include "scene/text_overlay.h"
#include "tests/support/render_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Draws frames and resets the device on a recording device, then reads back the calls and states
// it kept. The fixture makes a fresh 640 x 480 device for each test and clears the scene, the text
// lines, the overlay and this log, which live outside it and would otherwise carry over into the
// next test. The tests of frame order, failed present and reset empty the recorded calls after
// their own preparation, so that the calls they compare come from the frame or reset alone.
std::vector<std::string> draw_log;

// Records the name, so that the log gives the draw order, and asks for one overlay text per
// object, which adds one REC_DRAW_TEXT to the frame.
void log_draw(SceneObject *o)
{
    draw_log.push_back(o->name);
    text_overlay_add(o->name, 0, 0, 0, 0xFFFFFFFF); // texts asked for while drawing still show
}

class Frame : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        text_overlay_clear();
        draw_log.clear();
        d = render_device_create_recording(640, 480);
    }
    void TearDown() override
    {
        scene_free_all();
        text_lines_release();
        text_overlay_clear();
        // Released last, after the objects and texts that were made while it existed.
        render_device_release(d);
    }
    // Keeps only the five kinds that outline a frame, so that other recorded calls, such as state
    // changes, cannot upset a comparison of the order.
    std::vector<RecordedKind> kinds()
    {
        std::vector<RecordedKind> out;
        for (const RecordedCall &c : render_recording(d)->calls)
            if (c.kind == REC_CLEAR || c.kind == REC_BEGIN_SCENE || c.kind == REC_DRAW_TEXT ||
                c.kind == REC_END_SCENE || c.kind == REC_PRESENT)
                out.push_back(c.kind);
        return out;
    }
    RenderDevice *d = nullptr;
};

TEST_F(Frame, OrderOfOneFrame)
{
    for (const char *n : {"earth", "moon", "upoint_1"})
        scene_object_create(0, 0, n)->on_draw = log_draw;
    // Not given log_draw, so it must show up neither in the log nor in the number of texts.
    scene_object_create(0, 0, "quiet");
    text_lines_init(480);
    text_lines_add("a line", 255, 0, 0);
    render_recording(d)->calls.clear();
    draw_frame(d);
    EXPECT_EQ(draw_log, (std::vector<std::string>{"earth", "moon", "upoint_1"}));
    // Four texts: one from each of the three logged objects, then the text line. The line is
    // therefore texts[3] below.
    std::vector<RecordedKind> want = {REC_CLEAR,     REC_BEGIN_SCENE, REC_DRAW_TEXT, REC_DRAW_TEXT,
                                      REC_DRAW_TEXT, REC_DRAW_TEXT,   REC_END_SCENE, REC_PRESENT};
    EXPECT_EQ(kinds(), want);
    auto clears = render_recording_calls(d, REC_CLEAR);
    EXPECT_EQ(clears[0]->colour, 0xFF000000u);
    EXPECT_EQ(clears[0]->depth, 1.0f);
    auto texts = render_recording_calls(d, REC_DRAW_TEXT);
    EXPECT_EQ(texts[3]->text, "a line");
    EXPECT_EQ(texts[3]->colour, 0xFFFF0000u);
    EXPECT_EQ(texts[3]->rect[1], 100);
    // Overlay texts last for one frame: drawing empties the list.
    EXPECT_EQ(text_overlay_count(), 0);
    // The view comes from the camera.
    const Matrix &v = camera_view_matrix();
    EXPECT_EQ(d->transforms[TRANSFORM_VIEW].m[3][2], v.m[3][2]);
}

TEST_F(Frame, WithoutABackdropMeshOnlyTheClearColourIsBehind)
{
    // Creation succeeds without a mesh: the object is in the scene, but with no data and no draw
    // function, so the frame passes over it.
    ASSERT_EQ(space_create(), 1);
    SceneObject *space = scene_object_find("space");
    EXPECT_EQ(space->mesh_id, SPACE_MESH_ID);
    EXPECT_EQ(space->data, nullptr);
    EXPECT_EQ(space->on_draw, nullptr);
    draw_frame(d);
    EXPECT_TRUE(render_recording_calls(d, REC_MESH_DRAW_SUBSET).empty());
}

// Unlike the device's 640 x 480, so that a reset to the host's size can be told from one to the
// old size.
int host_w = 800, host_h = 600;
void host_size(void *, int *w, int *h)
{
    *w = host_w;
    *h = host_h;
}

TEST_F(Frame, FailedPresentResetsToTheHostsSize)
{
    RenderHost host{};
    host.drawable_size = host_size;
    d->host = &host;
    text_lines_init(480);
    // Makes the present at the end of the next frame fail, which must lead to one reset within
    // that same draw_frame.
    render_recording(d)->present_result = 0;
    render_recording(d)->calls.clear();
    draw_frame(d);
    auto resizes = render_recording_calls(d, REC_RESIZE);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0]->rect[2], 800);
    EXPECT_EQ(resizes[0]->rect[3], 600);
    int w = 0, h = 0;
    render_device_drawing_size(d, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The text lines were set up for a height of 480; 580 is 20 above the new height of 600, so
    // the reset lays them out again.
    EXPECT_EQ(text_lines()->bottom, 580);
}

TEST_F(Frame, ResetStatesAndAFailedReset)
{
    render_recording(d)->calls.clear();
    // An aspect of exactly 2, so the x scale below must be half the y scale.
    ASSERT_EQ(render_device_reset(d, 1024, 512), 1);
    EXPECT_EQ(d->usable, 1);
    for (int s = 0; s < RENDER_TEXTURE_STAGES; s++) {
        EXPECT_EQ(d->stage_states[s][TSS_ADDRESSU], TADDRESS_WRAP);
        EXPECT_EQ(d->stage_states[s][TSS_ADDRESSV], TADDRESS_WRAP);
        EXPECT_EQ(d->stage_states[s][TSS_MAGFILTER], TEXF_LINEAR);
        EXPECT_EQ(d->stage_states[s][TSS_MINFILTER], TEXF_LINEAR);
    }
    // Projection of the new size: x scale = y scale / aspect.
    const Matrix &p = d->transforms[TRANSFORM_PROJECTION];
    float ys = 1.0f / std::tan(RENDER_FOV_Y / 2.0f);
    EXPECT_NEAR(p.m[1][1], ys, 1e-4);
    EXPECT_NEAR(p.m[0][0], ys / 2.0f, 1e-4);
    // Far / (far - near) with near 0.005 and far 100 is about 1.00005; the tolerance of 1e-5 still
    // tells it from 1.
    EXPECT_NEAR(p.m[2][2], 100.0f / (100.0f - 0.005f), 1e-5);
    EXPECT_EQ(d->render_states[RS_ZENABLE], 1u);
    EXPECT_EQ(d->render_states[RS_AMBIENT], 0x00A0A0A0u);
    // The reset lets go of the font and makes it again, once each.
    EXPECT_EQ(render_recording_calls(d, REC_FONT_RELEASE).size(), 1u);
    EXPECT_EQ(render_recording_calls(d, REC_FONT_CREATE).size(), 1u);
    EXPECT_EQ(render_recording(d)->light_enabled[0], 1);
    // A failed reset leaves the device unusable and the size as it was.
    render_recording(d)->resize_result = 0;
    EXPECT_EQ(render_device_reset(d, 300, 200), 0);
    EXPECT_EQ(d->usable, 0);
    EXPECT_EQ(d->width, 1024);
}

TEST_F(Frame, CreationStates)
{
    // Nothing is reset or drawn here: these are the states that creation alone leaves behind.
    EXPECT_EQ(d->render_states[RS_CULLMODE], CULL_CCW);
    EXPECT_EQ(d->render_states[RS_ZENABLE], 1u);
    EXPECT_EQ(d->render_states[RS_LIGHTING], 1u);
    EXPECT_EQ(d->render_states[RS_AMBIENT], 0x00A0A0A0u);
    EXPECT_NEAR(d->transforms[TRANSFORM_PROJECTION].m[0][0],
                1.0f / std::tan(RENDER_FOV_Y / 2.0f) / (640.0f / 480.0f), 1e-4);
    // The camera starts at (0, 0, -4).
    EXPECT_EQ(camera_state()->eye.z, -4.0f);
    EXPECT_EQ(render_device(), d);
}

} // namespace
