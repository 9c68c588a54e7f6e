/*
 * Keeps both menus as flat constant arrays in which a popup's items lie between its MENU_POPUP and
 * MENU_POPUP_END entries. The second menu is generated from the first at compile time, so an edit
 * to main_items reaches both. Labels stay in resource form, and the two label functions split them
 * at the tab into drawn text and shortcut.
 */
#include "resources/menus.h"

#include "resources/resource_ids.h"

#include <array>
#include <cstring>

namespace
{

// Menu 101.
constexpr MenuItem main_items[] = {
    {MENU_POPUP, "File(&F)", 0, 0},
    {MENU_COMMAND, "Login(&L)\tF6", IDM_LOGIN, 0},
    {MENU_COMMAND, "Logout", IDM_LOGOUT, MENU_INITIALLY_GRAYED},
    {MENU_SEPARATOR, "", 0, 0},
    {MENU_COMMAND, "Config(&C)", IDM_CONFIG, 0},
    {MENU_SEPARATOR, "", 0, 0},
    {MENU_COMMAND, "Exit(&X)", IDM_EXIT, 0},
    {MENU_POPUP_END, "", 0, 0},
    {MENU_POPUP, "View(&V)", 0, 0},
    {MENU_COMMAND, "WireFrame(&W)\tCtrl+W", IDM_WIREFRAME, 0, Setting::view_wireframe},
    {MENU_COMMAND, "Rotate(&R)", IDM_ROTATE, 0, Setting::view_rotate},
    {MENU_COMMAND, "FindRoute(&F)", IDM_FINDROUTE, 0, Setting::view_findroute},
    {MENU_COMMAND, "Trails(&T)", IDM_TRAILS, 0, Setting::view_trails},
    {MENU_COMMAND, "Sunlight(&S)", IDM_SUNLIGHT, 0, Setting::view_sunlight},
    {MENU_SEPARATOR, "", 0, 0},
    {MENU_COMMAND, "Verbose", IDM_VERBOSE, 0, Setting::view_verbose},
    {MENU_COMMAND, "Notifications", IDM_NOTIFY, 0, Setting::view_notify},
    {MENU_SEPARATOR, "", 0, 0},
    {MENU_COMMAND, "AutoMove ViewPoint\tEnter", IDM_AUTOMOVE_VIEWPOINT, 0,
     Setting::view_automove_viewpoint},
    {MENU_COMMAND, "Reset ViewPoint", IDM_RESET_VIEWPOINT, 0},
    {MENU_COMMAND, "People(&P)\tF8", IDM_PEOPLE, 0},
    {MENU_POPUP_END, "", 0, 0},
    {MENU_BAR_COMMAND, "Incoming(&I)", IDM_INCOMING, MENU_INITIALLY_GRAYED},
    {MENU_BAR_COMMAND, "Send(&S)", IDM_SEND, 0},
    {MENU_POPUP, "Help(&H)", 0, 0},
    {MENU_COMMAND, "Version(&V)", IDM_VERSION, 0},
    {MENU_COMMAND, "Keys(&K)", IDM_KEYS, 0},
    {MENU_COMMAND, "Parvela Web Site", IDM_WEB_SITE, 0},
    {MENU_POPUP_END, "", 0, 0},
};
constexpr size_t main_count = sizeof main_items / sizeof main_items[0];

// Menu 102: menu 101 with Announce on the bar after Help, built from it so the two never drift.
constexpr std::array<MenuItem, main_count + 1> announce_items = [] {
    std::array<MenuItem, main_count + 1> items{};
    for (size_t i = 0; i < main_count; i++)
        items[i] = main_items[i];
    // The copied items end with Help's MENU_POPUP_END, so this last slot stands on the bar and not
    // inside the popup.
    items[main_count] = {MENU_BAR_COMMAND, "Announce(&A)", IDM_ANNOUNCE, 0};
    return items;
}();

const MenuResource menus[] = {
    {IDR_MENU_MAIN, main_items, static_cast<int>(main_count)},
    {IDR_MENU_ANNOUNCE, announce_items.data(), static_cast<int>(announce_items.size())},
};

} // namespace

const MenuResource *menu_resource(int id)
{
    for (const MenuResource &m : menus)
        if (m.id == id) return &m;
    return nullptr;
}

std::optional<Setting> menu_item_toggles(int id)
{
    // Searching the main items is enough for both menus, since the added Announce item toggles
    // nothing. Id 0 matches the File popup first, which also yields none.
    for (const MenuItem &item : main_items)
        if (item.id == id) return item.toggles;
    return std::nullopt;
}

void menu_label_text(const char *label, char *out, size_t out_size)
{
    // With no room even for the terminator, out is left untouched.
    if (out_size == 0) return;
    size_t n = 0;
    // The n + 1 reserves a byte for the terminator: with out_size 5, "File(&F)" becomes "File".
    for (const char *p = label; *p && *p != '\t' && n + 1 < out_size; p++) {
        // The character after the mark is copied without being tested as a mark itself, which is
        // how "&&" yields one "&".
        if (*p == '&') {
            p++;
            // A mark at the very end must stop the loop here, or its p++ would step past the
            // terminator.
            if (*p == '\0' || *p == '\t') break;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}

// The result points into label and lives only as long as it does. A label ending in a tab gives an
// empty string, not null.
const char *menu_label_shortcut(const char *label)
{
    const char *tab = strchr(label, '\t');
    return tab ? tab + 1 : nullptr;
}
