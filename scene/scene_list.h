// The scene list: every named object on the globe, in drawing order, with its callbacks and
// private data block. One list per process; main thread only.
#pragma once

#include "scene/math3d.h"

#include <cstddef>
#include <cstdint>

inline constexpr int SCENE_NAME_SIZE = 64;
// The group of every object that is not a user marker.
inline constexpr int32_t SCENE_NO_GROUP = -1;
// The group of the user markers, removed together at logout.
inline constexpr int32_t SCENE_GROUP_USER_POINTS = 0;

struct SceneObject;
// on_update runs once per update pass, on_draw once per drawn frame; either may set the
// object's own remove_mark (it is then freed by the next update pass), neither may free it.
// on_free releases what the data block refers to; the list frees the block itself.
typedef void (*SceneCallback)(SceneObject *object);

// The fields the update and draw walks read fill the first 64 bytes, and an object starts on
// a cache line: a walk over thousands of markers then reads one line of each.
struct SceneObject {
    SceneObject *next;
    int32_t remove_mark;
    int32_t mesh_id; // MeshLibrary key, -1 = none; set through scene_object_set_mesh
    SceneCallback on_update;
    SceneCallback on_draw;
    void *data;
    SceneObject *anchor; // the "earth" object for objects turning with it
    Vec3 position;
    int32_t group;
    SceneObject *prev;
    int32_t priority;
    SceneCallback on_free;
    char name[SCENE_NAME_SIZE];
};
// Where an object's data block starts, from the object's address: on the first cache line
// after the object.
inline constexpr size_t SCENE_CACHE_LINE = 64;
inline constexpr size_t SCENE_DATA_OFFSET =
    (sizeof(SceneObject) + SCENE_CACHE_LINE - 1) / SCENE_CACHE_LINE * SCENE_CACHE_LINE;

// A new object inserted behind every object of lower or equal priority; its data block of
// data_size bytes (none when 0) is not cleared and lives in the object's own allocation, behind
// it on a cache line of its own. Null when memory runs out.
SceneObject *scene_object_create(int32_t priority, size_t data_size, const char *name);
// The first object from the head with exactly this name, or null.
SceneObject *scene_object_find(const char *name);
// Runs on_free, releases the data block, unlinks and releases the object; 1, or 0 for null.
int scene_object_free(SceneObject *object);
// Frees the first object of that name; 1, or 0 when there is none.
int scene_object_remove(const char *name);
// Gives the object a MeshLibrary key (-1 = none). Only through here: the frame keeps the few
// objects with a key and finds them again only when this count of changes has moved (a key
// set or taken away, an object with a key freed), not by a walk over every marker.
void scene_object_set_mesh(SceneObject *object, int32_t mesh_id);
uint64_t scene_mesh_changes();
// Sets remove_mark on every object of the group.
void scene_mark_group(int32_t group);
// Frees the marked objects and runs on_update of the others, from the head on.
void scene_update_all();
void scene_free_all();
// The first object of the list, or null when it is empty.
SceneObject *scene_list_head();
SceneObject *scene_list_tail();
