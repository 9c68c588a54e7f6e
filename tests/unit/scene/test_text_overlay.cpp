// The TextOverlayQueue and TextLines: capacity, cutting, order, clip rectangles, layout.
#include "scene/text_overlay.h"

#include "tests/support/render_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Exercises two pieces of global state: a queue of texts that a flush draws in order, and a list
// of text lines that is laid out downwards and feeds its lines into that queue. Drawing goes to a
// recording device, whose text calls the tests read back through texts(). SetUp clears only the
// queue, so a test of the lines calls text_lines_init first, which also sets the drawing height
// their capacity depends on.
class Overlay : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        text_overlay_clear();
        d = render_device_create_recording(640, 480);
    }
    void TearDown() override
    {
        // The queue and the lines are not owned by the fixture and would carry over into the next
        // test, so both are emptied along with the device.
        text_overlay_clear();
        text_lines_release();
        render_device_release(d);
    }
    std::vector<const RecordedCall *> texts()
    {
        return render_recording_calls(d, REC_DRAW_TEXT);
    }
    RenderDevice *d = nullptr;
};

TEST_F(Overlay, FullQueueDropsFurtherTexts)
{
    for (int i = 0; i < TEXT_OVERLAY_SLOTS; i++)
        ASSERT_EQ(text_overlay_add("t", 0, 0, 0, 0xFFFFFFFF), 1);
    // A full queue refuses the new text with 0 and keeps the ones it has; it does not push out the
    // oldest, as the text lines do.
    EXPECT_EQ(text_overlay_add("dropped", 0, 0, 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(text_overlay_count(), TEXT_OVERLAY_SLOTS);
    text_overlay_flush(d);
    EXPECT_EQ(texts().size(), size_t(TEXT_OVERLAY_SLOTS));
    EXPECT_EQ(text_overlay_count(), 0); // flushing frees the slots
    EXPECT_EQ(text_overlay_add("again", 0, 0, 0, 0xFFFFFFFF), 1);
}

TEST_F(Overlay, LongTextIsCutTo1023Characters)
{
    std::string text(2000, 'x');
    // Cutting is no failure: the add still returns 1.
    ASSERT_EQ(text_overlay_add(text.c_str(), 0, 0, 0, 0), 1);
    EXPECT_EQ(std::string(text_overlay_slots()[0].text), std::string(1023, 'x'));
}

TEST_F(Overlay, FlushDrawsInAscendingOrderWithTheClipRectangle)
{
    // The fourth argument is the order. Added as 3, -2, 0, the texts are drawn as -2, 0, 3.
    text_overlay_add("late", 5, 6, 3, 0xFF112233);
    text_overlay_add("first", 1, 2, -2, 0xFFFFFF00);
    text_overlay_add("mid", 0, 50, 0, 0xFFFFFFFF);
    text_overlay_flush(d);
    auto t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->text, "first");
    EXPECT_EQ(t[1]->text, "mid");
    EXPECT_EQ(t[2]->text, "late");
    // left, top = x, y; right = 48 px per character; bottom = the drawing area's bottom.
    EXPECT_EQ(t[0]->rect[0], 1);
    EXPECT_EQ(t[0]->rect[1], 2);
    // The right edge does not include x: five characters give 240, not 241.
    EXPECT_EQ(t[0]->rect[2], 5 * 48);
    EXPECT_EQ(t[0]->rect[3], 480);
    EXPECT_EQ(t[0]->colour, 0xFFFFFF00u);
    EXPECT_EQ(t[2]->colour, 0xFF112233u);
}

TEST_F(Overlay, ClearDropsTextsOfASkippedPass)
{
    text_overlay_add("skipped", 0, 0, 0, 0);
    // Without this the text would stay in its slot and appear with the next flush.
    text_overlay_clear();
    text_overlay_flush(d);
    EXPECT_TRUE(texts().empty());
}

std::vector<int> line_ys()
{
    std::vector<int> ys;
    for (const TextLine *l = text_lines()->head; l; l = l->next)
        ys.push_back(l->y);
    return ys;
}

TEST_F(Overlay, TextLinesCapacityFollowsTheDrawingHeight)
{
    // The lines start at y 100, are 16 apart and stop 20 above the bottom. Height 480 gives (460 -
    // 100) / 16 = 22 lines, the last at 100 + 21 * 16 = 436; height 768 gives 40, the last at 724.
    struct Case {
        int height, adds, visible, last_y;
    } cases[] = {
        {480, 23, 22, 436}, // the 23rd line pushes out the first
        {136, 3, 1, 100},   // (116 - 100) / 16 = 1
        {135, 3, 0, 0},     // capacity 0: every add frees all lines, the new one too
        {100, 3, 0, 0},     // negative capacity
        {768, 45, 40, 724},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        text_lines_init(c.height);
        for (int i = 0; i < c.adds; i++)
            EXPECT_EQ(text_lines_add(std::to_string(i).c_str(), 1, 2, 3), 1);
        ASSERT_EQ(text_lines()->count, c.visible);
        std::vector<int> ys = line_ys();
        ASSERT_EQ(int(ys.size()), c.visible);
        if (c.visible == 0) {
            EXPECT_EQ(text_lines()->tail, nullptr);
            // With no lines there is no head to read, and front() of an empty vector is undefined.
            continue;
        }
        EXPECT_EQ(ys.front(), 100);
        EXPECT_EQ(ys.back(), c.last_y);
        EXPECT_EQ(text_lines()->head->x, 16);
        // The newest line is the lowest one; the oldest went first.
        EXPECT_EQ(std::string(text_lines()->tail->text), std::to_string(c.adds - 1));
        // Each text is the number of its add, so 23 adds with 22 visible leave "1" at the head and
        // "22" at the tail.
        EXPECT_EQ(std::string(text_lines()->head->text), std::to_string(c.adds - c.visible));
    }
}

TEST_F(Overlay, GrowingTheDrawingAreaAppliesAtTheNextAdd)
{
    text_lines_init(480);
    for (int i = 0; i < 30; i++)
        text_lines_add("line", 0, 0, 0);
    EXPECT_EQ(text_lines()->count, 22);
    text_lines_resize(768);
    EXPECT_EQ(text_lines()->count, 22); // nothing moves until a line is added
    // 22 old and 30 new lines make 52, of which the new capacity keeps 40.
    for (int i = 0; i < 30; i++)
        text_lines_add("line", 0, 0, 0);
    EXPECT_EQ(text_lines()->count, 40);
    EXPECT_GT(line_ys().back(), 480);
}

// Removing a line takes the newest with that text (head, middle or tail) and closes the gap.
TEST_F(Overlay, RemovedLineTakesTheNewestOfItsTextAndClosesTheGap)
{
    // The row with two "g" decides which one goes: removing the older would leave "x", "g" instead
    // of "g", "x".
    struct Case {
        std::vector<std::string> lines;
        const char *removed;
        int found;
        std::vector<std::string> left;
    } cases[] = {
        {{"a", "b", "c"}, "a", 1, {"b", "c"}},
        {{"a", "b", "c"}, "b", 1, {"a", "c"}},
        {{"a", "b", "c"}, "c", 1, {"a", "b"}},
        {{"g", "x", "g"}, "g", 1, {"g", "x"}},
        {{"a"}, "a", 1, {}},
        {{"a", "b"}, "z", 0, {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        // The init also drops the lines of the previous case, "next" included; the counts below
        // rely on that.
        text_lines_init(480);
        for (const std::string &l : c.lines)
            text_lines_add(l.c_str(), 1, 2, 3);
        EXPECT_EQ(text_lines_remove(c.removed), c.found);
        std::vector<std::string> left;
        for (const TextLine *l = text_lines()->head; l; l = l->next)
            left.push_back(l->text);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(text_lines()->count, int(c.left.size()));
        std::vector<int> ys = line_ys();
        for (size_t i = 0; i < ys.size(); i++)
            EXPECT_EQ(ys[i], 100 + 16 * int(i));
        // The tail is right: the next line goes after the last one left.
        text_lines_add("next", 0, 0, 0);
        EXPECT_EQ(std::string(text_lines()->tail->text), "next");
        // With two lines left the new one lands at 132, which fails if the removal left a gap or a
        // stale tail.
        EXPECT_EQ(line_ys().back(), 100 + 16 * int(c.left.size()));
    }
}

TEST_F(Overlay, TextLinesAreQueuedWithTheirColourAndCut)
{
    text_lines_init(480);
    std::string long_text(200, 'y');
    // 0x1FF becomes 0xFF, and with full alpha in front the colour is 0xFFFF8001. The text is cut
    // to 131 characters, far below the queue's own limit of 1023.
    text_lines_add(long_text.c_str(), 0x1FF, 0x80, 0x01); // only the low 8 bits count
    text_lines_queue();
    ASSERT_EQ(text_overlay_count(), 1);
    const TextOverlaySlot &s = text_overlay_slots()[0];
    EXPECT_EQ(std::string(s.text), std::string(131, 'y'));
    EXPECT_EQ(s.x, 16);
    EXPECT_EQ(s.y, 100);
    EXPECT_EQ(s.order, 0);
    EXPECT_EQ(s.colour, 0xFFFF8001u);
}

} // namespace
