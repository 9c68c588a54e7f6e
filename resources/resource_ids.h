// Resource numbers and command ids of the program's menus, accelerators and dialogs (the
// dialogs' control ids are base/control_ids.h's). Plain constants; any thread.
#pragma once

// Resources.
enum : int {
    IDR_MENU_MAIN = 101,     // the main window's menu
    IDR_MENU_ANNOUNCE = 102, // the same with Announce on the bar
    IDR_ACCELERATORS = 106,
    IDD_PAGE_MISCELLANEOUS = 109,
    IDD_PAGE_NETWORKING = 110,
    IDD_VERSION = 115,
    IDD_PAGE_APPEARANCE = 116,
    IDB_VERSION_PICTURE = 119,
};

// Menu and accelerator commands.
enum : int {
    IDM_WIREFRAME = 102,
    IDM_ROTATE = 103,
    IDM_FINDROUTE = 104,
    IDM_VERSION = 105,
    IDM_LOGIN = 107,
    IDM_LOGOUT = 108,
    IDM_EXIT = 109,
    IDM_CONFIG = 110,
    IDM_WEB_SITE = 111,
    IDM_RESET_VIEWPOINT = 113,
    IDM_VERBOSE = 114,
    IDM_AUTOMOVE_VIEWPOINT = 116,
    IDM_INCOMING = 120,
    IDM_SEND = 121,
    IDM_ANNOUNCE = 124,
    IDM_NOTIFY = 130, // desktop notifications on or off (ours; not among the old resources)
    IDM_TRAILS = 125,
    IDM_SUNLIGHT = 126,
    IDM_KEYS = 131,   // Help > Keys: the keys and mouse moves
    IDM_PEOPLE = 132, // View > People: everyone the session knows
};
