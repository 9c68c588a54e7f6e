#include "vertex_memory.h"

#include "render_device_shadow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The vertices follow the record in the same allocation, aligned for any type: the thousands
// of small marker buffers then cost one block each, near their marker's memory.
static constexpr size_t MEMORY_OFFSET = (sizeof(VertexBuffer) + alignof(std::max_align_t) - 1) /
                                        alignof(std::max_align_t) * alignof(std::max_align_t);

VertexBuffer *vertex_memory_create(VertexFormat format, uint32_t count)
{
    if (count == 0) return nullptr;
    size_t bytes = size_t(count) * vertex_format_size(format);
    if (bytes > SIZE_MAX - MEMORY_OFFSET) return nullptr;
    VertexBuffer *vb = static_cast<VertexBuffer *>(calloc(1, MEMORY_OFFSET + bytes));
    if (!vb) return nullptr;
    vb->format = format;
    vb->vertex_count = count;
    vb->memory = reinterpret_cast<char *>(vb) + MEMORY_OFFSET;
    return vb;
}

void *vertex_memory_lock(VertexBuffer *vb)
{
    return vb ? vb->memory : nullptr;
}

void vertex_memory_release(VertexBuffer *vb)
{
    free(vb);
}
