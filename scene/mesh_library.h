// The MeshLibrary: every "*.x" mesh of the working folder, keyed by the number its name starts
// with, loaded once at start-up. Main thread only.
#pragma once

#include "scene/render_device.h"

#include <cstdint>

struct MeshEntry {
    int32_t key; // -1 = free entry
    uint32_t material_count;
    Material *materials;
    Texture **textures; // one per subset, null = untextured
    Mesh *mesh;
};

// Loads every .x file of the folder (name matched without regard to case); files that fail
// are skipped. 1, or 0 without a device or memory ("failed: read meshes.").
int mesh_library_load(RenderDevice *d, const char *folder);
// The first entry with the key, or null.
const MeshEntry *mesh_library_lookup(int32_t key);
int mesh_library_count();
void mesh_library_release();
// The key of a file name: the decimal number it starts with (0 when none), as atoi reads it.
int32_t mesh_key_from_name(const char *file_name);
