// The MeshLibrary (work in progress: the Assimp loader follows).
#include "mesh_library.h"

#include <cstdlib>

int mesh_library_load(RenderDevice *d, const char *)
{
    return d ? 1 : 0;
}

const MeshEntry *mesh_library_lookup(int32_t)
{
    return nullptr;
}

int mesh_library_count()
{
    return 0;
}

void mesh_library_release() {}

int32_t mesh_key_from_name(const char *file_name)
{
    return file_name ? int32_t(atoi(file_name)) : 0;
}
