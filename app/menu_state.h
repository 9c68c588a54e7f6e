// Check marks and gray states of the main menu's items, kept in step with the settings and
// the session. The ImGui adapter draws from it. Main thread only.
#pragma once

inline constexpr int MENU_STATE_ITEMS = 32;

struct MenuItemState {
    int id;
    int checked;
    int grayed;
};

struct MenuState {
    MenuItemState items[MENU_STATE_ITEMS];
    int count;
};

// The process menu (the one the main window shows).
MenuState *main_menu_state();
// The menu resource the main window shows: 101, or 102 (with Announce) for an operator.
int main_menu_resource();
void main_menu_set_resource(int menu_id);

// The items of menu resource menu_id with their initial states.
void menu_state_load(MenuState *m, int menu_id);

// Check marks from the view settings; Login and Logout from the login position's longitude
// (-9999 = not logged in: Login enabled, Logout gray). The Incoming item is left alone.
void menu_state_refresh(MenuState *m, int login_longitude);

// 0 for an id the menu does not have.
int menu_item_checked(const MenuState *m, int id);
int menu_item_grayed(const MenuState *m, int id);
void menu_item_set_grayed(MenuState *m, int id, int grayed);

// For other parts of the program (the incoming queue enables and grays Incoming).
void menu_enable_item(int id, int enabled);
