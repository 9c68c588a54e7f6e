/*
 * Holds the check and gray flags of a menu's items in a flat table, either the process-wide one or
 * a caller's. menu_state_load fills the table from a resource and comes first: until then the
 * count is 0, so lookups find nothing and setters change nothing. Afterwards refresh, queries and
 * setters reach items by id.
 */
#include "app/menu_state.h"

#include "base/settings.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"

#include <cassert>
#include <optional>

namespace
{

MenuState process_menu;
int process_menu_resource = IDR_MENU_MAIN;

MenuItemState *find(MenuState *m, int id)
{
    for (int i = 0; i < m->count; i++)
        if (m->items[i].id == id) return &m->items[i];
    return nullptr;
}

const MenuItemState *find(const MenuState *m, int id)
{
    // Casting const away is harmless here: the other overload only reads, and the result is const
    // again.
    return find(const_cast<MenuState *>(m), id);
}

} // namespace

MenuState *main_menu_state()
{
    return &process_menu;
}

int main_menu_resource()
{
    return process_menu_resource;
}

void main_menu_set_resource(int menu_id)
{
    process_menu_resource = menu_id;
}

void menu_state_load(MenuState *m, int menu_id)
{
    const MenuResource *menu = menu_resource(menu_id);
    assert(menu && "unknown menu resource");
    m->count = 0;
    for (int i = 0; i < menu->count; i++) {
        const MenuItem &item = menu->items[i];
        // Entries with id 0 are left out, so positions in this table can differ from those in the
        // resource.
        if (item.id == 0) continue;
        assert(m->count < MENU_STATE_ITEMS);
        m->items[m->count++] = {item.id, 0, (item.flags & MENU_INITIALLY_GRAYED) ? 1 : 0};
    }
}

void menu_state_refresh(MenuState *m, int login_longitude)
{
    // An item that toggles no setting keeps its present mark.
    for (int i = 0; i < m->count; i++)
        if (std::optional<Setting> s = menu_item_toggles(m->items[i].id))
            m->items[i].checked = setting_number(*s) != 0;
    int logged_in = login_longitude != SETTING_UNSET_COORDINATE;
    menu_item_set_grayed(m, IDM_LOGIN, logged_in);
    menu_item_set_grayed(m, IDM_LOGOUT, !logged_in);
}

int menu_item_checked(const MenuState *m, int id)
{
    const MenuItemState *item = find(m, id);
    return item ? item->checked : 0;
}

int menu_item_grayed(const MenuState *m, int id)
{
    const MenuItemState *item = find(m, id);
    return item ? item->grayed : 0;
}

void menu_item_set_grayed(MenuState *m, int id, int grayed)
{
    if (MenuItemState *item = find(m, id)) item->grayed = grayed ? 1 : 0;
}

void menu_enable_item(int id, int enabled)
{
    menu_item_set_grayed(&process_menu, id, !enabled);
}
