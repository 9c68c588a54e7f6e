// Vertex buffers kept in client memory: the GL device draws straight from them (GL 2.1 client
// arrays) and the null device only needs them to exist. Main thread only.
#pragma once

#include "scene/render_device.h"

struct VertexBuffer {
    VertexFormat format;
    uint32_t vertex_count;
    void *memory;
};

// A zeroed buffer of count vertices of the format; null for a count of 0 or when memory runs out.
VertexBuffer *vertex_memory_create(VertexFormat format, uint32_t count);
void *vertex_memory_lock(VertexBuffer *vb);
void vertex_memory_release(VertexBuffer *vb);
