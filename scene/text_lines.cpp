// TextLines: a singly linked list of lasting lines; the capacity follows the drawing height.
#include "scene/text_lines.h"

#include "scene/text_overlay.h"

#include "engine/include/qel.h"

#include <cstdlib>
#include <cstring>

// Keeps one list of message lines, oldest at the head, and hands it to the overlay queue as
// positioned texts. Adding appends at the tail, drops lines from the head beyond what fits and
// lays out the rest; removing unlinks a line and lays out again. Queuing only reads the stored
// positions, so the lines last from pass to pass. The drawing height must be set before the first
// add: bottom starts at 0, which leaves room for no line.
static TextLines lines = {nullptr, nullptr, 0, TEXT_LINES_LEFT, TEXT_LINES_TOP, 0};

const TextLines *text_lines()
{
    return &lines;
}

void text_lines_release()
{
    while (lines.head) {
        TextLine *next = lines.head->next;
        free(lines.head);
        lines.head = next;
    }
    lines.tail = nullptr;
    lines.count = 0;
}

int text_lines_init(int drawing_height)
{
    text_lines_release();
    lines.left = TEXT_LINES_LEFT;
    lines.top = TEXT_LINES_TOP;
    lines.bottom = drawing_height - TEXT_LINES_BOTTOM_MARGIN;
    return 1;
}

void text_lines_resize(int drawing_height)
{
    lines.bottom = drawing_height - TEXT_LINES_BOTTOM_MARGIN;
}

static void drop_head()
{
    TextLine *old = lines.head;
    lines.head = old->next;
    // Without this the next add would append to the freed line.
    if (!lines.head) lines.tail = nullptr;
    free(old);
    lines.count -= 1;
}

static void lay_out()
{
    int i = 0;
    for (TextLine *l = lines.head; l; l = l->next, i++) {
        l->x = lines.left;
        l->y = lines.top + TEXT_LINE_HEIGHT * i;
    }
}

int text_lines_remove(const char *text)
{
    TextLine *found = nullptr, *found_before = nullptr, *before = nullptr;
    // The scan runs on past a match, so the last one, the newest, wins.
    for (TextLine *l = lines.head; l; before = l, l = l->next)
        if (strncmp(l->text, text, TEXT_LINE_SIZE - 1) == 0) found = l, found_before = before;
    if (!found) return 0;
    if (found_before)
        found_before->next = found->next;
    else
        lines.head = found->next;
    if (lines.tail == found) lines.tail = found_before;
    free(found);
    lines.count -= 1;
    lay_out();
    return 1;
}

int text_lines_add(const char *text, int32_t r, int32_t g, int32_t b)
{
    TextLine *line = static_cast<TextLine *>(malloc(sizeof(TextLine)));
    if (!line) {
        qel_log_error("can not allocate memory\n");
        return 0;
    }
    strncpy(line->text, text ? text : "", TEXT_LINE_SIZE - 1);
    line->text[TEXT_LINE_SIZE - 1] = '\0';
    line->r = r;
    line->g = g;
    line->b = b;
    line->next = nullptr;
    line->x = line->y = 0;
    if (lines.tail)
        lines.tail->next = line;
    else
        lines.head = line;
    lines.tail = line;
    lines.count += 1;
    // Truncation toward zero: a bottom above the top gives a capacity of 0 or less.
    int capacity = (lines.bottom - lines.top) / TEXT_LINE_HEIGHT;
    // For a height of 768, bottom is 748 and (748 - 100) / 16 gives 40 lines. At 0 or less even
    // the new line goes, and the head test ends the loop.
    while (lines.count > capacity && lines.head)
        drop_head();
    lay_out();
    return 1;
}

void text_lines_queue()
{
    for (TextLine *l = lines.head; l; l = l->next) {
        // The masks keep a component outside 0 to 255 from spilling into its neighbours; 255, 128,
        // 0 gives 0xFFFF8000.
        uint32_t colour = 0xFF000000u | (uint32_t(l->r & 0xFF) << 16) |
                          (uint32_t(l->g & 0xFF) << 8) | uint32_t(l->b & 0xFF);
        text_overlay_add(l->text, l->x, l->y, 0, colour);
    }
}
