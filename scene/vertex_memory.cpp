#include "scene/vertex_memory.h"

#include "scene/render_device_shadow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The vertices follow the record in the same allocation, which starts on a cache line: a
// marker's draw reads its record and its line's two positions from one line.
static constexpr size_t CACHE_LINE = 64;
static constexpr size_t MEMORY_OFFSET = (sizeof(VertexBuffer) + alignof(std::max_align_t) - 1) /
                                        alignof(std::max_align_t) * alignof(std::max_align_t);

VertexBuffer *vertex_memory_create(VertexFormat format, uint32_t count)
{
    if (count == 0) return nullptr;
    size_t bytes = size_t(count) * vertex_format_size(format);
    if (bytes > SIZE_MAX - MEMORY_OFFSET - CACHE_LINE) return nullptr;
    size_t size = (MEMORY_OFFSET + bytes + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    VertexBuffer *vb = static_cast<VertexBuffer *>(aligned_alloc(CACHE_LINE, size));
    if (!vb) return nullptr;
    memset(vb, 0, size);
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
