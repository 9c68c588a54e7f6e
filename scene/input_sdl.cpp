// SDL events into the input queue: scancodes become DirectInput key codes, window pixels become
// drawing-area pixels, and the window counts as in front only with focus and no UI claim.
#include "scene/input.h"

#include <SDL.h>
#include <imgui.h>

namespace
{

struct KeyPair {
    SDL_Scancode scancode;
    int code;
};

// The DirectInput numbering of the keys a PC keyboard has.
constexpr KeyPair KEY_TABLE[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
};

// Kept in window units like the event coordinates, so it is subtracted before the scaling to
// drawable pixels.
int g_drawing_top = 0;

// Button events wait for the UI frame of their pass: only then does ImGui know whether the
// press landed on the menu bar, an open menu or a dialog. Whoever took a press also gets its
// release, so nothing the UI took ever reaches the scene.
struct PendingButton {
    int button, down, clicks;
};
// Filled by input_sdl_event and emptied once per UI frame; button events beyond this many in
// between are dropped.
constexpr int MAX_PENDING_BUTTONS = 32;
PendingButton g_pending[MAX_PENDING_BUTTONS];
int g_pending_count = 0;
enum ButtonOwner { OWNER_NONE, OWNER_SCENE, OWNER_UI };
// Indexed by button, 0 left and 1 right. It outlives the frame because a release often comes many
// passes after its press.
ButtonOwner g_owner[2] = {OWNER_NONE, OWNER_NONE};

// Window focus, less whatever the UI has claimed since its last frame.
void update_foreground()
{
    int focus = SDL_GetKeyboardFocus() != nullptr;
    int mouse = focus, keyboard = focus;
    // Without an ImGui context the focus alone decides. The two flags are those of ImGui's latest
    // frame, so a claim takes effect with the next event, when input_set_foreground_parts drops
    // whatever is queued for the claimed device.
    if (ImGui::GetCurrentContext()) {
        const ImGuiIO &io = ImGui::GetIO();
        if (io.WantCaptureMouse) mouse = 0;
        if (io.WantCaptureKeyboard) keyboard = 0;
    }
    input_set_foreground_parts(mouse, keyboard);
}

// Window coordinates to drawing-area pixels (the drawable may be larger on HiDPI screens).
void to_drawing_pixels(Uint32 window_id, int x, int y, int *out_x, int *out_y)
{
    SDL_Window *w = SDL_GetWindowFromID(window_id);
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (w) {
        SDL_GetWindowSize(w, &ww, &wh);
        SDL_GL_GetDrawableSize(w, &dw, &dh);
    }
    // No window for the id, or a size of zero: the point is only shifted by the drawing's top,
    // unscaled, and the drawing size stays as last set. This also keeps a zero out of the
    // divisions below.
    if (ww <= 0 || wh <= 0 || dw <= 0 || dh <= 0) {
        *out_x = x;
        *out_y = y - g_drawing_top;
        return;
    }
    // For a window of 800 x 600 with a drawable of 1600 x 1200 and a top of 20, both factors are
    // 2: the point 100,70 becomes 200,100 and the drawing 1600 x 1160. A point on the menu bar,
    // such as 100,10, gets y = -20, which cursor_inside rejects.
    float sx = (float)dw / (float)ww, sy = (float)dh / (float)wh;
    *out_x = (int)((float)x * sx);
    *out_y = (int)((float)(y - g_drawing_top) * sy);
    input_set_drawing_size(dw, dh - (int)((float)g_drawing_top * sy));
}

} // namespace

int input_key_from_scancode(int scancode)
{
    // Backslash and the non-US hash key give the same code, so the input queue cannot tell them
    // apart.
    for (const KeyPair &k : KEY_TABLE) {
        if (k.scancode == scancode) return k.code;
    }
    return 0;
}

void input_sdl_set_drawing_top(int top)
{
    g_drawing_top = top;
}

void input_sdl_event(const union SDL_Event *e)
{
    // Comes before the switch because the input_event functions drop what arrives while their
    // device is not in front.
    update_foreground();
    int x = 0, y = 0;
    switch (e->type) {
    case SDL_MOUSEMOTION:
        to_drawing_pixels(e->motion.windowID, e->motion.x, e->motion.y, &x, &y);
        input_event_motion(e->motion.xrel, e->motion.yrel, x, y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Held back here, while motion and keys go straight to the input queue; g_pending keeps
        // presses and releases in their order.
        if ((e->button.button == SDL_BUTTON_LEFT || e->button.button == SDL_BUTTON_RIGHT) &&
            g_pending_count < MAX_PENDING_BUTTONS)
            g_pending[g_pending_count++] = {e->button.button == SDL_BUTTON_LEFT ? 0 : 1,
                                            e->type == SDL_MOUSEBUTTONDOWN ? 1 : 0,
                                            e->button.clicks};
        break;
    case SDL_MOUSEWHEEL: input_event_wheel(e->wheel.y); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // A held key sends repeated key-downs. Each would mark the key as tapped anew and could
        // keep it held for one pass after its release.
        if (e->key.repeat) break;
        input_event_key(input_key_from_scancode(e->key.keysym.scancode), e->type == SDL_KEYDOWN);
        break;
    default: break;
    }
}

void input_sdl_ui_frame_begun()
{
    // Read once for all waiting events, so the UI's claim in this frame decides every new press
    // among them. The call has to come after ImGui has seen the events of the pass, and before
    // read_mouse if a click is to count in the same pass.
    int ui = ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse;
    for (int i = 0; i < g_pending_count; i++) {
        const PendingButton &p = g_pending[i];
        if (p.down) {
            // The owner is settled by the first press and stays until the release. A press on a
            // menu gives OWNER_UI; if the menu has closed by the time of the release and ui is 0,
            // the release is still withheld.
            if (g_owner[p.button] == OWNER_NONE) g_owner[p.button] = ui ? OWNER_UI : OWNER_SCENE;
            if (g_owner[p.button] == OWNER_SCENE) input_event_button_clicks(p.button, 1, p.clicks);
        } else {
            // A release without a known press (OWNER_NONE) goes through too: in apply_button it
            // just leaves the button up.
            if (g_owner[p.button] != OWNER_UI) input_event_button(p.button, 0);
            g_owner[p.button] = OWNER_NONE;
        }
    }
    g_pending_count = 0;
}
