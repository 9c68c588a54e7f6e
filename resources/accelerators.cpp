/*
 * Holds the keyboard shortcuts as constant data, found in two steps: accelerator_table picks a
 * table by its number, and a non-null result goes to accelerator_lookup for each key.
 */
#include "resources/accelerators.h"

#include "resources/resource_ids.h"

namespace
{

const Accelerator main_accelerators[] = {
    {VK_F6, 0, IDM_LOGIN},
    {VK_F8, 0, IDM_PEOPLE},
    {VK_RETURN, 0, IDM_AUTOMOVE_VIEWPOINT},
    {VK_W, ACCEL_CONTROL, IDM_WIREFRAME},
};

const AcceleratorTable tables[] = {
    {IDR_ACCELERATORS, main_accelerators,
     static_cast<int>(sizeof main_accelerators / sizeof main_accelerators[0])},
};

} // namespace

const AcceleratorTable *accelerator_table(int id)
{
    for (const AcceleratorTable &t : tables)
        if (t.id == id) return &t;
    return nullptr;
}

int accelerator_lookup(const AcceleratorTable *table, int virtual_key, unsigned modifiers)
{
    for (int i = 0; i < table->count; i++) {
        const Accelerator &a = table->entries[i];
        // Modifiers compare as a whole, so Ctrl+Enter misses the plain Enter entry.
        if (a.virtual_key == virtual_key && a.modifiers == modifiers) return a.command;
    }
    return 0;
}
