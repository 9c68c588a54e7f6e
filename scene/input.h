// Mouse and keyboard state of one main-loop pass, folded from the platform's events by
// read_mouse and read_keyboard. Main thread only.
#pragma once

#include <cstdint>

// Key codes are the DirectInput ones, so the bindings keep their familiar numbers.
enum : int {
    KEY_ESCAPE = 0x01,
    KEY_1 = 0x02,
    KEY_2 = 0x03,
    KEY_3 = 0x04,
    KEY_4 = 0x05,
    KEY_A = 0x1E,
    KEY_S = 0x1F,
    KEY_Z = 0x2C,
    KEY_X = 0x2D,
    KEY_F1 = 0x3B,
    KEY_F2 = 0x3C,
    KEY_F3 = 0x3D,
    KEY_F4 = 0x3E,
    KEY_F7 = 0x41,
};

inline constexpr int INPUT_KEY_COUNT = 256;
// Mouse events kept between two reads; later ones are dropped like an overflowing device buffer.
inline constexpr int INPUT_MOUSE_BUFFER = 128;

// A left press turns into a drag once the cursor has gone this many pixels from it along
// either axis; a press that moves less stays a click.
inline constexpr int INPUT_DRAG_THRESHOLD = 4;

// The left button's way from press to release, for telling a click from a drag.
struct DragTrack {
    int32_t armed;            // the button went down in the drawing area and is still down
    int32_t dragging;         // the cursor has left the press's neighbourhood since
    int32_t press_x, press_y; // cursor at the press
};

struct InputState {
    int32_t dx, dy, dz;               // relative motion summed over this pass (dy grows downwards)
    int32_t left_down, right_down;    // buttons as kept by read_mouse
    int32_t left_click, right_click;  // went down this pass inside the drawing area
    int32_t cursor_x, cursor_y;       // last known cursor position in drawing-area pixels
    int32_t cursor_over;              // the scene has the mouse and the cursor is in the area
    uint8_t held[INPUT_KEY_COUNT];    // nonzero = down
    uint8_t pressed[INPUT_KEY_COUNT]; // down now, up in the previous pass
    int32_t left_double_click;        // this pass's left click is the second of a double click
    int32_t dragging;                 // a left drag is under way (see DragTrack)
    int32_t drag_start;               // the drag began in this pass
    int32_t press_x, press_y;         // cursor at the left press of the drag
};

// One pass of the left button: a click arms the track at the cursor, a move past
// INPUT_DRAG_THRESHOLD while the button stays down starts the drag, the release ends both.
// Returns 1 in the pass the drag starts.
int drag_track_step(DragTrack *t, int left_down, int left_click, int cursor_x, int cursor_y);

// The state of the current pass (valid until the next read_mouse / read_keyboard).
const InputState *input_state();

// Fold the mouse events since the last call into the state; nothing while not in front.
void read_mouse();
// Take the key states since the last call; every key up while not in front.
void read_keyboard();

// In the saver run modes any mouse motion or key down calls the quit callback.
void input_set_quit_callback(void (*quit)(void));
void input_set_saver_mode(int on);

// The window has input focus (and the UI does not claim the input). Mouse and keyboard can be
// claimed separately by the UI; input_set_foreground sets both.
void input_set_foreground(int has_focus);
void input_set_foreground_parts(int mouse, int keyboard);

// Size of the drawing area in pixels: a press counts as a click only inside 0..w, 0..h.
void input_set_drawing_size(int width, int height);

// Platform-neutral event feed (the SDL adapter translates into these; tests call them directly).
void input_event_motion(int rel_x, int rel_y, int cursor_x, int cursor_y);
void input_event_button(int button, int down); // button 0 left, 1 right
// The same with the platform's count of quick presses at one place (2: a double click).
void input_event_button_clicks(int button, int down, int clicks);
void input_event_key(int key_code, int down); // DirectInput code
void input_event_wheel(int amount);

// Forget every state and queued event (start-up and tests).
void input_reset();

// Adapter (input_sdl.cpp): the shell's event pump hands every SDL event here.
union SDL_Event;
void input_sdl_event(const union SDL_Event *e);
// The UI frame of this pass has been laid out: the button events of the pass go to the
// scene unless the UI (menu bar, open menu, dialog) took their press.
void input_sdl_ui_frame_begun();
// The window's drawing area starts this many window pixels below the window's top (menu bar).
void input_sdl_set_drawing_top(int top);
// DirectInput key code of an SDL scancode, 0 when the key has none.
int input_key_from_scancode(int scancode);
