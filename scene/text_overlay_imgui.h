// The overlay font and text drawing on ImGui's background draw list, for the GL device.
// Main thread only, with the ImGui context of the window.
#pragma once

#include <cstdint>

inline constexpr const char *OVERLAY_FONT_FILE =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr float OVERLAY_FONT_PIXELS = 16.0f;
// Adds DejaVu Sans Mono, with the scripts of font_atlas_imgui.h merged in, to ImGui's atlas (once;
// later calls reuse it) and rebuilds the font texture; 1 ok, 0 without an ImGui context, while a
// frame is open, or without the file.
int overlay_font_imgui_create();
void overlay_font_imgui_release();
// One text in window pixels, clipped to the rectangle; ARGB colour. Nothing happens outside
// an ImGui frame or without the font.
void overlay_text_imgui_draw(const char *text, int left, int top, int right, int bottom,
                             uint32_t colour);
