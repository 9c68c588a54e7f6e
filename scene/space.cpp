// The space backdrop: no data and no callbacks; the mesh pass draws mesh 1 around the scene.
#include "scene/space.h"

#include "scene/scene_list.h"

int space_create()
{
    SceneObject *o = scene_object_create(0, 0, "space");
    if (!o) return 0;
    scene_object_set_mesh(o, SPACE_MESH_ID);
    return 1;
}
