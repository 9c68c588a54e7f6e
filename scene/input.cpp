// The platform adapter queues events here as they arrive; read_mouse and read_keyboard fold
// them into the pass's InputState the way a buffered mouse and a polled keyboard would.
#include "scene/input.h"

#include "base/debug_text.h"

#include <cstring>

namespace
{

enum MouseEventKind { MOUSE_X, MOUSE_Y, MOUSE_BUTTON };

struct MouseEvent {
    MouseEventKind kind;
    int value;  // motion amount, or the button number
    int down;   // buttons only
    int clicks; // buttons only: 2 for the second press of a double click
};

// Events land here and not in g_state, so whoever reads the state sees no change halfway through a
// pass.
struct InputQueue {
    MouseEvent mouse[INPUT_MOUSE_BUFFER];
    int mouse_count;
    int cursor_x, cursor_y;          // newest absolute position seen with a motion event
    uint8_t live[INPUT_KEY_COUNT];   // down right now
    uint8_t tapped[INPUT_KEY_COUNT]; // went down since the last read (a short tap still counts)
    int mouse_foreground, keyboard_foreground;
    int drawing_width, drawing_height;
    int wheel;
    int saver_mode;
    void (*quit)(void);
};

InputState g_state;
InputQueue g_queue;
DragTrack g_drag;

void push_mouse(MouseEventKind kind, int value, int down, int clicks = 1)
{
    if (g_queue.mouse_count >= INPUT_MOUSE_BUFFER) return;
    g_queue.mouse[g_queue.mouse_count++] = {kind, value, down, clicks};
}

// Called from the two reads, not from the event functions, so the callback runs at a known point
// of the main loop. It is called again in every pass that sees motion or a held key, so the
// callback must bear being called more than once.
void request_quit()
{
    if (g_queue.saver_mode && g_queue.quit) g_queue.quit();
}

int cursor_inside()
{
    // Both edges count: in a drawing 800 wide, x = 800 is still inside. A cursor above the
    // drawing, on a menu bar, has a negative y and fails.
    return g_state.cursor_x >= 0 && g_state.cursor_x <= g_queue.drawing_width &&
           g_state.cursor_y >= 0 && g_state.cursor_y <= g_queue.drawing_height;
}

void apply_button(const MouseEvent &e)
{
    int32_t *down = e.value == 0 ? &g_state.left_down : &g_state.right_down;
    int32_t *click = e.value == 0 ? &g_state.left_click : &g_state.right_click;
    // A press outside the drawing falls to the else branch and leaves the button up, so it can
    // neither click nor arm a drag; a release is taken wherever the cursor is.
    if (e.down && cursor_inside()) {
        if (!*down) *click = 1;
        if (!*down && e.value == 0 && e.clicks >= 2) g_state.left_double_click = 1;
        *down = 1;
    } else {
        *down = 0;
    }
}

} // namespace

const InputState *input_state()
{
    return &g_state;
}

void read_mouse()
{
    // These describe one pass and start from zero each time; the button states and the cursor
    // carry over, since no event repeats them while they stay the same.
    g_state.dx = g_state.dy = g_state.dz = 0;
    g_state.left_click = g_state.right_click = g_state.left_double_click = 0;
    g_state.cursor_over = 0;
    g_state.drag_start = 0;
    if (!g_queue.mouse_foreground) {
        g_queue.mouse_count = 0;
        g_queue.wheel = 0;
        g_drag = {};
        g_state.dragging = 0;
        return;
    }
    g_state.dz = g_queue.wheel;
    g_queue.wheel = 0;
    int moved = 0;
    for (int i = 0; i < g_queue.mouse_count; i++) {
        const MouseEvent &e = g_queue.mouse[i];
        switch (e.kind) {
        case MOUSE_X: g_state.dx += e.value, moved = 1; break;
        case MOUSE_Y: g_state.dy += e.value, moved = 1; break;
        case MOUSE_BUTTON: apply_button(e); break;
        }
    }
    g_queue.mouse_count = 0;
    if (g_state.left_click || g_state.right_click)
        debug_text("input: %s click at %d,%d", g_state.left_click ? "left" : "right",
                   g_state.cursor_x, g_state.cursor_y);
    if (moved) {
        g_state.cursor_x = g_queue.cursor_x;
        g_state.cursor_y = g_queue.cursor_y;
        request_quit();
    }
    g_state.cursor_over = cursor_inside();
    // Runs after the events are folded, as it needs the pass's final cursor and button state; a
    // press is anchored at that cursor.
    g_state.drag_start = drag_track_step(&g_drag, g_state.left_down, g_state.left_click,
                                         g_state.cursor_x, g_state.cursor_y);
    g_state.dragging = g_drag.dragging;
    g_state.press_x = g_drag.press_x;
    g_state.press_y = g_drag.press_y;
    if (g_state.drag_start) debug_text("input: drag from %d,%d", g_drag.press_x, g_drag.press_y);
}

int drag_track_step(DragTrack *t, int left_down, int left_click, int cursor_x, int cursor_y)
{
    // Arming comes before the release test, so a press and release within one pass arm and clear
    // at once: the click flag stays and no drag can follow.
    if (left_click) *t = {1, 0, cursor_x, cursor_y};
    if (!left_down) {
        *t = {};
        return 0;
    }
    if (!t->armed || t->dragging) return 0;
    int dx = cursor_x - t->press_x, dy = cursor_y - t->press_y;
    // Strictly more than the threshold on one axis: after a press at 100,50 the cursor at 104,54
    // is still a click, and 105,50 starts a drag.
    if (dx > INPUT_DRAG_THRESHOLD || dx < -INPUT_DRAG_THRESHOLD || dy > INPUT_DRAG_THRESHOLD ||
        dy < -INPUT_DRAG_THRESHOLD) {
        t->dragging = 1;
        return 1;
    }
    return 0;
}

void read_keyboard()
{
    uint8_t previous[INPUT_KEY_COUNT];
    // Saved before held is overwritten, as pressed is the difference between the two passes.
    std::memcpy(previous, g_state.held, sizeof previous);
    if (!g_queue.keyboard_foreground) {
        std::memset(g_state.held, 0, sizeof g_state.held);
        std::memset(g_state.pressed, 0, sizeof g_state.pressed);
        return;
    }
    int any_down = 0;
    for (int k = 0; k < INPUT_KEY_COUNT; k++) {
        // A key that went down and up between two reads has live 0 and tapped 1: it is held and
        // pressed in this pass and up in the next.
        g_state.held[k] = (g_queue.live[k] || g_queue.tapped[k]) ? 1 : 0;
        g_state.pressed[k] = (g_state.held[k] && !previous[k]) ? 1 : 0;
        any_down |= g_state.held[k];
    }
    std::memset(g_queue.tapped, 0, sizeof g_queue.tapped);
    if (any_down) request_quit();
}

void input_set_quit_callback(void (*quit)(void))
{
    g_queue.quit = quit;
}

void input_set_saver_mode(int on)
{
    g_queue.saver_mode = on ? 1 : 0;
}

void input_set_foreground(int has_focus)
{
    input_set_foreground_parts(has_focus, has_focus);
}

// Losing the front drops what was queued, as an unacquired device forgets its buffer.
void input_set_foreground_parts(int mouse, int keyboard)
{
    if (!mouse) g_queue.mouse_count = g_queue.wheel = 0;
    // Key events are ignored while not in front, so a release would be missed; without this
    // clearing the key would still count as down on return.
    if (!keyboard) {
        std::memset(g_queue.live, 0, sizeof g_queue.live);
        std::memset(g_queue.tapped, 0, sizeof g_queue.tapped);
    }
    g_queue.mouse_foreground = mouse ? 1 : 0;
    g_queue.keyboard_foreground = keyboard ? 1 : 0;
}

void input_set_drawing_size(int width, int height)
{
    g_queue.drawing_width = width;
    g_queue.drawing_height = height;
}

void input_event_motion(int rel_x, int rel_y, int cursor_x, int cursor_y)
{
    if (!g_queue.mouse_foreground) return;
    if (rel_x != 0) push_mouse(MOUSE_X, rel_x, 0);
    if (rel_y != 0) push_mouse(MOUSE_Y, rel_y, 0);
    g_queue.cursor_x = cursor_x;
    g_queue.cursor_y = cursor_y;
}

void input_event_button(int button, int down)
{
    input_event_button_clicks(button, down, 1);
}

void input_event_button_clicks(int button, int down, int clicks)
{
    if (!g_queue.mouse_foreground || (button != 0 && button != 1)) return;
    push_mouse(MOUSE_BUTTON, button, down ? 1 : 0, clicks);
}

void input_event_key(int key_code, int down)
{
    // Code 0 is what input_key_from_scancode gives for a key missing from its table, so such keys
    // end here.
    if (!g_queue.keyboard_foreground || key_code <= 0 || key_code >= INPUT_KEY_COUNT) return;
    g_queue.live[key_code] = down ? 1 : 0;
    if (down) g_queue.tapped[key_code] = 1;
}

// The globe does not use the wheel; it is summed so the state stays complete.
void input_event_wheel(int amount)
{
    if (g_queue.mouse_foreground) g_queue.wheel += amount;
}

void input_reset()
{
    std::memset(&g_state, 0, sizeof g_state);
    // The callback alone outlives the reset: focus, drawing size and saver mode are cleared and
    // have to be set again.
    void (*quit)(void) = g_queue.quit;
    std::memset(&g_queue, 0, sizeof g_queue);
    g_queue.quit = quit;
    g_drag = {};
}
