// The scene list: a doubly linked list kept sorted by priority, ties in creation order, with
// an index by name, because every message looks its markers up and a world holds thousands.
#include "scene/scene_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

static SceneObject *list_head;
static SceneObject *list_tail;
static uint64_t mesh_changes;

namespace
{

// One name's objects: one of them (its name is the key's text) and how many there are. Names
// are almost always unique; a repeated name is looked up along the list, in list order.
struct NameEntry {
    SceneObject *object;
    int count;
};

std::unordered_map<std::string_view, NameEntry> by_name;

SceneObject *scan_for(const char *name, const SceneObject *except)
{
    for (SceneObject *o = list_head; o; o = o->next)
        if (o != except && strcmp(o->name, name) == 0) return o;
    return nullptr;
}

void index_add(SceneObject *object)
{
    auto [it, added] = by_name.try_emplace(std::string_view(object->name), NameEntry{object, 0});
    it->second.count++;
}

// Before the object leaves the list: the key must keep naming a living object.
void index_remove(SceneObject *object)
{
    auto it = by_name.find(std::string_view(object->name));
    if (it == by_name.end()) return;
    NameEntry e = it->second;
    by_name.erase(it);
    if (--e.count == 0) return;
    if (e.object == object) e.object = scan_for(object->name, object);
    if (e.object) by_name.emplace(std::string_view(e.object->name), e);
}

} // namespace

SceneObject *scene_list_head()
{
    return list_head;
}

// Behind every object whose priority is lower or equal, so ties keep creation order. Searched
// from the tail: a new object usually goes last, and a world of thousands of markers would
// make every creation walk the whole list.
static void insert_by_priority(SceneObject *object)
{
    SceneObject *prev = list_tail;
    while (prev && prev->priority > object->priority)
        prev = prev->prev;
    SceneObject *next = prev ? prev->next : list_head;
    object->prev = prev;
    object->next = next;
    if (next)
        next->prev = object;
    else
        list_tail = object;
    if (prev)
        prev->next = object;
    else
        list_head = object;
}

// The data block follows the object on the next cache line: one allocation per object, and a
// draw that reads an object's first line and its data's first line reads two lines, not four.
static constexpr size_t CACHE_LINE = SCENE_CACHE_LINE;
static constexpr size_t DATA_OFFSET = SCENE_DATA_OFFSET;

SceneObject *scene_object_create(int32_t priority, size_t data_size, const char *name)
{
    if (data_size > SIZE_MAX - DATA_OFFSET - CACHE_LINE) return nullptr;
    size_t size = data_size > 0 ? DATA_OFFSET + data_size : sizeof(SceneObject);
    size = (size + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE; // as aligned_alloc wants it
    SceneObject *object = static_cast<SceneObject *>(aligned_alloc(CACHE_LINE, size));
    if (!object) return nullptr;
    memset(object, 0, size);
    if (data_size > 0) object->data = reinterpret_cast<char *>(object) + DATA_OFFSET;
    object->group = SCENE_NO_GROUP;
    object->priority = priority;
    object->mesh_id = -1;
    if (name) {
        strncpy(object->name, name, SCENE_NAME_SIZE - 1);
        object->name[SCENE_NAME_SIZE - 1] = '\0';
    }
    insert_by_priority(object);
    index_add(object);
    return object;
}

SceneObject *scene_object_find(const char *name)
{
    if (!name) return nullptr;
    auto it = by_name.find(std::string_view(name, strnlen(name, SCENE_NAME_SIZE)));
    if (it == by_name.end()) return nullptr;
    if (it->second.count == 1) return it->second.object;
    return scan_for(name, nullptr);
}

int scene_object_free(SceneObject *object)
{
    if (!object) return 0;
    if (object->on_free) object->on_free(object);
    if (object->mesh_id >= 0) mesh_changes++;
    index_remove(object);
    if (object->prev)
        object->prev->next = object->next;
    else
        list_head = object->next;
    if (object->next)
        object->next->prev = object->prev;
    else
        list_tail = object->prev;
    free(object);
    return 1;
}

int scene_object_remove(const char *name)
{
    return scene_object_free(scene_object_find(name));
}

void scene_object_set_mesh(SceneObject *object, int32_t mesh_id)
{
    if (!object || object->mesh_id == mesh_id) return;
    if (object->mesh_id >= 0 || mesh_id >= 0) mesh_changes++;
    object->mesh_id = mesh_id;
}

uint64_t scene_mesh_changes()
{
    return mesh_changes;
}

void scene_mark_group(int32_t group)
{
    // Marking frees nothing, so the objects stay in the list and can be found until the next
    // scene_update_all.
    for (SceneObject *o = list_head; o; o = o->next)
        if (o->group == group) o->remove_mark = 1;
}

void scene_update_all()
{
    SceneObject *o = list_head;
    while (o) {
        // Read before the object is handled, since freeing it would take its next pointer along.
        // An object that on_update inserts directly behind this one is therefore first visited in
        // the next pass.
        SceneObject *next = o->next;
        if (o->remove_mark)
            scene_object_free(o);
        else if (o->on_update)
            o->on_update(o);
        o = next;
    }
}

void scene_free_all()
{
    // Each call moves list_head on to the following object, which is what ends the loop.
    while (list_head)
        scene_object_free(list_head);
}
