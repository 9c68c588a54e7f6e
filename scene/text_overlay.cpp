// The TextOverlayQueue: a fixed table reused in every pass; queuing copies the text and draws
// nothing, so the many requests of a pass cost one flush per frame.
#include "scene/text_overlay.h"

#include "scene/render_device.h"

#include <algorithm>
#include <cstring>

static TextOverlaySlot slots[TEXT_OVERLAY_SLOTS];
// Flush order, rebuilt per frame instead of moving 1 KiB slots around.
static int order_index[TEXT_OVERLAY_SLOTS];

void text_overlay_clear()
{
    for (TextOverlaySlot &s : slots)
        s.used = 0;
}

int text_overlay_add(const char *text, int32_t x, int32_t y, int32_t order, uint32_t colour)
{
    for (TextOverlaySlot &s : slots) {
        if (s.used) continue;
        s.used = 1;
        strncpy(s.text, text ? text : "", TEXT_OVERLAY_TEXT_SIZE - 1);
        s.text[TEXT_OVERLAY_TEXT_SIZE - 1] = '\0';
        s.x = x;
        s.y = y;
        s.order = order;
        s.colour = colour;
        return 1;
    }
    return 0;
}

int text_overlay_count()
{
    int n = 0;
    for (const TextOverlaySlot &s : slots)
        n += s.used != 0;
    return n;
}

const TextOverlaySlot *text_overlay_slots()
{
    return slots;
}

void text_overlay_flush(RenderDevice *d)
{
    int n = 0;
    for (int i = 0; i < TEXT_OVERLAY_SLOTS; i++)
        if (slots[i].used) order_index[n++] = i;
    std::stable_sort(order_index, order_index + n,
                     [](int a, int b) { return slots[a].order < slots[b].order; });
    int bottom = d ? d->height : 0;
    for (int k = 0; k < n; k++) {
        TextOverlaySlot &s = slots[order_index[k]];
        int right = TEXT_OVERLAY_CLIP_PER_CHAR * int(strlen(s.text));
        if (d) d->draw_text(d, s.text, s.x, s.y, right, bottom, s.colour);
        s.used = 0;
    }
}

int overlay_font_create(RenderDevice *d)
{
    return d ? d->font_create(d) : 0;
}

void overlay_font_release()
{
    RenderDevice *d = render_device();
    if (d) d->font_release(d);
}
