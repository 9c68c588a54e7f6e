// The per-pass input state: motion sums, clicks inside the drawing area, key edges, the
// window out of front, and the saver's quit on input.
#include "scene/input.h"

#include <gtest/gtest.h>

namespace
{

// Sends events to the input module and checks the state that a pass makes of them. Events wait
// until read_mouse and read_keyboard take them in, so a test sends events, runs a pass and then
// looks at input_state. Motion sums, clicks and newly pressed keys last for one pass, while the
// cursor position, the buttons and the held keys stay until something changes them. The module's
// state is shared by the whole program, so SetUp puts it back before each test.
int g_quits;
void count_quit()
{
    g_quits++;
}

struct InputTest : ::testing::Test {
    // Some tests also call this halfway, to start again from a known state.
    void SetUp() override
    {
        input_reset();
        input_set_quit_callback(count_quit);
        input_set_saver_mode(0);
        input_set_foreground(1);
        input_set_drawing_size(640, 480);
        g_quits = 0;
    }
    void pass()
    {
        read_mouse();
        read_keyboard();
    }
    // The relative motion is 1, 1 whatever the distance; the position is what matters. The pass
    // makes it the known position before a press is sent.
    void move_to(int x, int y)
    {
        input_event_motion(1, 1, x, y);
        pass();
    }
};

TEST_F(InputTest, MotionIsSummedPerPassAndDyGrowsDownwards)
{
    input_event_motion(5, -2, 100, 100);
    input_event_motion(7, 9, 112, 107);
    pass();
    // 5 + 7 = 12 across and -2 + 9 = 7 down, while the cursor takes the position of the last
    // event.
    EXPECT_EQ(input_state()->dx, 12);
    EXPECT_EQ(input_state()->dy, 7);
    EXPECT_EQ(input_state()->cursor_x, 112);
    EXPECT_EQ(input_state()->cursor_y, 107);
    pass();
    EXPECT_EQ(input_state()->dx, 0);
    EXPECT_EQ(input_state()->dy, 0);
    EXPECT_EQ(input_state()->cursor_x, 112); // last known position stays
}

TEST_F(InputTest, ClicksCountOnlyInsideTheDrawingAreaEdgesIncluded)
{
    // Both ends count: x from 0 to 640 and y from 0 to 480. One step beyond either end gives no
    // click.
    struct Case {
        int x, y, click;
    } cases[] = {{0, 0, 1},     {640, 480, 1}, {320, 240, 1}, {641, 100, 0},
                 {100, 481, 0}, {-1, 10, 0},   {10, -1, 0}};
    for (const Case &c : cases) {
        // Without a fresh start the button would still be down from the case before, and a press
        // without a release is no click.
        SetUp();
        move_to(c.x, c.y);
        input_event_button(0, 1);
        input_event_button(1, 1);
        pass();
        EXPECT_EQ(input_state()->left_click, c.click) << c.x << "," << c.y;
        EXPECT_EQ(input_state()->right_click, c.click) << c.x << "," << c.y;
        EXPECT_EQ(input_state()->left_down, c.click) << "a press outside leaves the button up";
    }
}

TEST_F(InputTest, AClickIsOnePassAndTheButtonStaysDownUntilReleased)
{
    move_to(10, 10);
    input_event_button(0, 1);
    pass();
    EXPECT_EQ(input_state()->left_click, 1);
    pass();
    EXPECT_EQ(input_state()->left_click, 0);
    EXPECT_EQ(input_state()->left_down, 1);
    input_event_button(0, 1); // a second press without a release is no new click
    pass();
    EXPECT_EQ(input_state()->left_click, 0);
    // A release and a new press within one pass are enough for another click.
    input_event_button(0, 0);
    input_event_button(0, 1);
    pass();
    EXPECT_EQ(input_state()->left_click, 1);
}

TEST_F(InputTest, APressUsesThePositionKnownBeforeThePassMotion)
{
    move_to(700, 10); // outside
    // This brings the cursor inside, and comes before the press in the queue, yet the press is
    // judged at 700, where the last pass left it.
    input_event_motion(-100, 0, 600, 10);
    input_event_button(0, 1);
    pass();
    EXPECT_EQ(input_state()->left_click, 0);
    EXPECT_EQ(input_state()->cursor_x, 600);
}

TEST_F(InputTest, KeysAreNewlyPressedInOnePassAndATapStillCounts)
{
    input_event_key(KEY_Z, 1);
    pass();
    // Held tells that the key is down, pressed that it went down since the last pass.
    EXPECT_TRUE(input_state()->held[KEY_Z]);
    EXPECT_TRUE(input_state()->pressed[KEY_Z]);
    pass();
    EXPECT_TRUE(input_state()->held[KEY_Z]);
    EXPECT_FALSE(input_state()->pressed[KEY_Z]);
    input_event_key(KEY_Z, 0);
    input_event_key(KEY_F1, 1); // down and up between two reads
    input_event_key(KEY_F1, 0);
    pass();
    EXPECT_FALSE(input_state()->held[KEY_Z]);
    // A key already up again when read is not held, but its press is still reported for one pass.
    EXPECT_TRUE(input_state()->pressed[KEY_F1]);
    pass();
    EXPECT_FALSE(input_state()->held[KEY_F1]);
    EXPECT_FALSE(input_state()->pressed[KEY_F1]);
    input_event_key(0, 1);   // no DirectInput code
    input_event_key(256, 1); // out of range
    pass();
    for (int k = 0; k < INPUT_KEY_COUNT; k++)
        ASSERT_FALSE(input_state()->held[k]) << k;
}

// Losing the front drops three things: events still waiting, events sent afterwards, and keys
// already held, even though no release arrives for them. The cursor stays at 10, the last position
// a pass took in.
TEST_F(InputTest, NothingIsSeenWhileTheWindowIsNotInFront)
{
    move_to(10, 10);
    input_event_key(KEY_A, 1);
    pass();
    ASSERT_TRUE(input_state()->held[KEY_A]);

    input_event_motion(30, 30, 40, 40); // queued, then the window loses the front
    input_event_button(0, 1);
    input_set_foreground(0);
    input_event_motion(30, 30, 70, 70);
    input_event_key(KEY_S, 1);
    pass();
    EXPECT_EQ(input_state()->dx, 0);
    EXPECT_EQ(input_state()->left_click, 0);
    EXPECT_FALSE(input_state()->held[KEY_A]);
    EXPECT_FALSE(input_state()->held[KEY_S]);
    EXPECT_EQ(input_state()->cursor_x, 10);

    // The UI can claim the mouse alone: keys go on, the mouse is not seen.
    input_set_foreground_parts(0, 1);
    input_event_motion(30, 30, 70, 70);
    input_event_key(KEY_S, 1);
    pass();
    EXPECT_EQ(input_state()->dx, 0);
    EXPECT_TRUE(input_state()->held[KEY_S]);
}

TEST_F(InputTest, SaverModesQuitOnMotionOrAnyKey)
{
    // The same kinds of input outside saver mode must not quit.
    input_event_motion(3, 0, 10, 10);
    input_event_key(KEY_ESCAPE, 1);
    pass();
    EXPECT_EQ(g_quits, 0);

    SetUp();
    input_set_saver_mode(1);
    pass();
    EXPECT_EQ(g_quits, 0); // no input, no quit
    input_event_motion(0, 1, 10, 11);
    // The two reads are called apart to show that each asks for the quit itself: motion in
    // read_mouse, a key in read_keyboard.
    read_mouse();
    EXPECT_EQ(g_quits, 1);
    input_event_key(KEY_F7, 1);
    read_keyboard();
    EXPECT_EQ(g_quits, 2);
}

TEST_F(InputTest, TheMouseBufferKeepsAtMostItsCapacityOfEvents)
{
    // Each event moves by 1, so dx counts the events that were kept; the 50 beyond the capacity
    // are lost.
    for (int i = 0; i < INPUT_MOUSE_BUFFER + 50; i++)
        input_event_motion(1, 0, i, 0);
    read_mouse();
    EXPECT_EQ(input_state()->dx, INPUT_MOUSE_BUFFER);
}

TEST_F(InputTest, ADragFromTheEventsAndADoubleClick)
{
    move_to(200, 200);
    input_event_button(0, 1);
    pass();
    EXPECT_EQ(input_state()->left_click, 1);
    EXPECT_EQ(input_state()->dragging, 0); // a press alone is a click
    // Only 2 and 3 pixels from the press, which is still a click. The next move, 20 across and 10
    // up from the press, is far enough for a drag.
    move_to(202, 203);
    EXPECT_EQ(input_state()->dragging, 0);
    move_to(220, 190);
    EXPECT_EQ(input_state()->drag_start, 1);
    EXPECT_EQ(input_state()->dragging, 1);
    // The press position stays where the button went down, not where the drag was noticed.
    EXPECT_EQ(input_state()->press_x, 200);
    EXPECT_EQ(input_state()->press_y, 200);
    move_to(240, 180);
    // The start is reported for one pass only, the drag itself for as long as it lasts.
    EXPECT_EQ(input_state()->drag_start, 0);
    EXPECT_EQ(input_state()->dragging, 1);
    // Losing the front ends the drag, as it drops the button.
    input_set_foreground(0);
    pass();
    EXPECT_EQ(input_state()->dragging, 0);
    // Coming back to the front does not take the drag up again, though no release has been sent:
    // that needs a new press.
    input_set_foreground(1);
    move_to(260, 180);
    EXPECT_EQ(input_state()->dragging, 0);
    input_event_button(0, 0);
    pass();

    // The platform counts the presses of a double click; only the second one says so.
    input_event_button_clicks(0, 1, 1);
    input_event_button_clicks(0, 0, 1);
    pass();
    EXPECT_EQ(input_state()->left_double_click, 0);
    // The last value is the number of presses so far. The second press is both a click and a
    // double click.
    input_event_button_clicks(0, 1, 2);
    input_event_button_clicks(0, 0, 2);
    pass();
    EXPECT_EQ(input_state()->left_click, 1);
    EXPECT_EQ(input_state()->left_double_click, 1);
    pass();
    EXPECT_EQ(input_state()->left_double_click, 0);
    input_event_button_clicks(1, 1, 2); // the right button's double click is no left one
    pass();
    EXPECT_EQ(input_state()->left_double_click, 0);
}

TEST_F(InputTest, TheWheelIsSummedPerPass)
{
    input_event_wheel(1);
    input_event_wheel(2);
    pass();
    EXPECT_EQ(input_state()->dz, 3);
    pass();
    EXPECT_EQ(input_state()->dz, 0);
}

} // namespace
