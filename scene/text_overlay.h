// The TextOverlayQueue: texts asked for during one main-loop pass, drawn last in the frame with
// the fixed-pitch overlay font. Main thread only.
#pragma once

#include "scene/text_lines.h"

#include <cstdint>

struct RenderDevice;

inline constexpr int TEXT_OVERLAY_SLOTS = 500;
inline constexpr int TEXT_OVERLAY_TEXT_SIZE = 1024;
// Right edge of a text's clip rectangle: this many pixels per character from the left edge.
inline constexpr int TEXT_OVERLAY_CLIP_PER_CHAR = 48;

struct TextOverlaySlot {
    int32_t used;
    char text[TEXT_OVERLAY_TEXT_SIZE];
    int32_t x, y;
    int32_t order;
    uint32_t colour; // ARGB
};

// Frees every slot (start of each pass).
void text_overlay_clear();
// Queues a text (cut to 1023 characters) for this pass; 1, or 0 when all slots are used.
int text_overlay_add(const char *text, int32_t x, int32_t y, int32_t order, uint32_t colour);
// Draws the used slots in ascending order and frees them.
void text_overlay_flush(RenderDevice *d);
// Number of used slots (tests, the status line).
int text_overlay_count();
const TextOverlaySlot *text_overlay_slots();

// The overlay font (DejaVu Sans Mono, 16-pixel lines) in ImGui's atlas: after ImGui is set up
// and after every device reset, before the next NewFrame; 1 ok, 0 failed.
int overlay_font_create(RenderDevice *d);
void overlay_font_release();
