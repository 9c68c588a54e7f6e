// SDL scancodes to DirectInput key codes: the bindings' keys and the neighbours that are
// easiest to get wrong.
#include "scene/input.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace
{

// Checks the translation of SDL scancodes into the DirectInput codes that index the key arrays of
// the input state. One test compares chosen keys, among them pairs that differ by 0x80, such as
// left control 0x1D and right control 0x9D. The other goes through all scancodes for two that give
// the same code, which would make two keys act as one.
TEST(InputSdl, ScancodesMapToDirectInputCodes)
{
    // Code 0 means that the key has no translation.
    struct Case {
        SDL_Scancode scancode;
        int code;
    } cases[] = {
        {SDL_SCANCODE_Z, KEY_Z},       {SDL_SCANCODE_X, KEY_X},
        {SDL_SCANCODE_A, KEY_A},       {SDL_SCANCODE_S, KEY_S},
        {SDL_SCANCODE_1, KEY_1},       {SDL_SCANCODE_2, KEY_2},
        {SDL_SCANCODE_3, KEY_3},       {SDL_SCANCODE_4, KEY_4},
        {SDL_SCANCODE_F1, KEY_F1},     {SDL_SCANCODE_F2, KEY_F2},
        {SDL_SCANCODE_F3, KEY_F3},     {SDL_SCANCODE_F4, KEY_F4},
        {SDL_SCANCODE_F7, KEY_F7},     {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
        {SDL_SCANCODE_0, 0x0B},        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},      {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_DOWN, 0xD0},     {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},    {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_UNKNOWN, 0},     {SDL_SCANCODE_VOLUMEUP, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(input_key_from_scancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
}

TEST(InputSdl, NoTwoKeysShareACodeExceptTheBackslashPair)
{
    // Holds the scancode last seen for each code. Scancode 0 is SDL's unknown key and the loop
    // starts at 1, so 0 can mean not seen yet.
    int owner[INPUT_KEY_COUNT] = {};
    for (int s = 1; s < SDL_NUM_SCANCODES; s++) {
        int code = input_key_from_scancode(s);
        if (!code) continue;
        // Must stop the test, as the code is used as an index next.
        ASSERT_LT(code, INPUT_KEY_COUNT);
        // SDL has two scancodes for the backslash key of different keyboard layouts, and both give
        // 0x2B.
        if (owner[code] && code != 0x2B)
            ADD_FAILURE() << "scancodes " << owner[code] << " and " << s;
        owner[code] = s;
    }
}

} // namespace
