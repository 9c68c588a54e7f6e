// Menu resources 101 and 102 as data: the items in order, with their labels, ids and initial
// states. Read-only tables; any thread.
#pragma once

#include "base/settings.h"

#include <cstddef>
#include <optional>

enum MenuItemKind {
    MENU_POPUP, // opens a drop-down list; the items up to MENU_POPUP_END belong to it
    MENU_POPUP_END,
    MENU_COMMAND,     // an item inside a popup
    MENU_SEPARATOR,   // id 0
    MENU_BAR_COMMAND, // a command standing on the menu bar itself
};

enum : unsigned { MENU_INITIALLY_GRAYED = 1 };

struct MenuItem {
    MenuItemKind kind;
    const char *label; // as in the resource: "&" marks the mnemonic, "\t" the shortcut text
    int id;
    unsigned flags;
    // The setting a View item turns on and off and whose value its check mark shows.
    std::optional<Setting> toggles = std::nullopt;
};

struct MenuResource {
    int id;
    const MenuItem *items;
    int count;
};

// Null for an unknown number.
const MenuResource *menu_resource(int id);
// The setting the main menu's item with that command id toggles; none for any other id.
std::optional<Setting> menu_item_toggles(int id);

// The label as drawn: without its shortcut part and with each "&" mnemonic shown as the plain
// letter ("File(&F)" -> "File(F)", "&&" -> "&"). Cut to fit out_size.
void menu_label_text(const char *label, char *out, size_t out_size);
// The shortcut text after the tab ("Login(&L)\tF6" -> "F6"), or null when there is none.
const char *menu_label_shortcut(const char *label);
