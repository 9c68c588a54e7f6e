#include "app/menu_state.h"

#include "base/settings.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"

#include <cassert>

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
    return find(const_cast<MenuState *>(m), id);
}

// The view toggles and the setting behind each check mark.
const struct {
    int id;
    Setting setting;
} check_marks[] = {
    {IDM_WIREFRAME, Setting::view_wireframe},
    {IDM_ROTATE, Setting::view_rotate},
    {IDM_FINDROUTE, Setting::view_findroute},
    {IDM_AUTOMOVE_VIEWPOINT, Setting::view_automove_viewpoint},
    {IDM_VERBOSE, Setting::view_verbose},
    {IDM_NOTIFY, Setting::view_notify},
    {IDM_TRAILS, Setting::view_trails},
    {IDM_SUNLIGHT, Setting::view_sunlight},
};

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
        if (item.id == 0) continue;
        assert(m->count < MENU_STATE_ITEMS);
        m->items[m->count++] = {item.id, 0, (item.flags & MENU_INITIALLY_GRAYED) ? 1 : 0};
    }
}

void menu_state_refresh(MenuState *m, int login_longitude)
{
    for (const auto &mark : check_marks)
        menu_item_set_checked(m, mark.id, setting_number(mark.setting) != 0);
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

void menu_item_set_checked(MenuState *m, int id, int checked)
{
    if (MenuItemState *item = find(m, id)) item->checked = checked ? 1 : 0;
}

void menu_item_set_grayed(MenuState *m, int id, int grayed)
{
    if (MenuItemState *item = find(m, id)) item->grayed = grayed ? 1 : 0;
}

void menu_enable_item(int id, int enabled)
{
    menu_item_set_grayed(&process_menu, id, !enabled);
}
