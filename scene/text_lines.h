// TextLines: the lasting coloured message lines at the left of the drawing area, newest at the
// bottom, pushed out only by newer lines. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int TEXT_LINE_SIZE = 132;
inline constexpr int TEXT_LINES_LEFT = 16;
inline constexpr int TEXT_LINES_TOP = 100;
inline constexpr int TEXT_LINES_BOTTOM_MARGIN = 20;
inline constexpr int TEXT_LINE_HEIGHT = 16;
// The overlay font's advance (DejaVu Sans Mono at 16 pixels: 9.6), rounded up.
inline constexpr int TEXT_LINE_COLUMN_WIDTH = 10;

// How many characters a line shows at that drawing width, with the left margin kept on the
// right too (at least 16).
inline int text_lines_columns(int drawing_width)
{
    int columns = (drawing_width - 2 * TEXT_LINES_LEFT) / TEXT_LINE_COLUMN_WIDTH;
    return columns < 16 ? 16 : columns;
}

struct TextLine {
    int32_t x, y;
    int32_t r, g, b;
    TextLine *next;
    char text[TEXT_LINE_SIZE];
};

struct TextLines {
    TextLine *head, *tail;
    int32_t count;
    int32_t left, top, bottom;
};

// Empty list laid out for the drawing height; always 1.
int text_lines_init(int drawing_height);
// Moves the bottom after a device reset; lines keep their places until the next add.
void text_lines_resize(int drawing_height);
// Appends a line (cut to 131 characters), drops the oldest beyond the capacity and lays the
// rest out; 1, or 0 when no memory (logged).
int text_lines_add(const char *text, int32_t r, int32_t g, int32_t b);
// Removes the newest line with that text (compared as far as a line keeps it) and lays the
// rest out again; 1, or 0 when there is none.
int text_lines_remove(const char *text);
// Queues every line as an overlay text of this pass.
void text_lines_queue();
// Frees every line (program end).
void text_lines_release();
const TextLines *text_lines();
