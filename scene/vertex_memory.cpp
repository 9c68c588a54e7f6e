/*
 * Manages vertex buffers as a small descriptor plus a separately allocated block, made together or
 * not at all. Locking hands out the block itself, so the pointer stays valid until release and
 * writes need no copying back.
 */
#include "vertex_memory.h"

#include "render_device_shadow.h"

#include <cstdlib>
#include <new>

VertexBuffer *vertex_memory_create(VertexFormat format, uint32_t count)
{
    if (count == 0) return nullptr;
    VertexBuffer *vb = new (std::nothrow) VertexBuffer{format, count, nullptr};
    if (!vb) return nullptr;
    vb->memory = calloc(count, vertex_format_size(format));
    if (!vb->memory) {
        delete vb;
        return nullptr;
    }
    return vb;
}

void *vertex_memory_lock(VertexBuffer *vb)
{
    return vb ? vb->memory : nullptr;
}

void vertex_memory_release(VertexBuffer *vb)
{
    if (!vb) return;
    free(vb->memory);
    delete vb;
}
