// Dialog resources as data: the Version dialog and the configuration sheet with its pages.
// Read-only tables; any thread.
#pragma once

enum DialogControlKind {
    DIALOG_PICTURE, // shows the bitmap resource `picture`
    DIALOG_TEXT,
    DIALOG_BUTTON,
};

struct DialogControl {
    DialogControlKind kind;
    int id; // -1 for static controls
    const char *text;
    int picture;
};

struct DialogResource {
    int id;
    const char *title;
    const DialogControl *controls;
    int count;
};

// Null for an unknown number.
const DialogResource *dialog_resource(int id);

inline constexpr const char *CONFIG_SHEET_CAPTION = "Parvela Configuration";
inline constexpr int CONFIG_PAGE_COUNT = 3;
// The sheet's pages in their order (dialog resources 109, 110, 116).
struct ConfigPage {
    int id;
    const char *title;
};
extern const ConfigPage config_pages[CONFIG_PAGE_COUNT];

// Help > Keys: what each key and mouse move does, in the order the window lists them.
struct HelpKey {
    const char *keys;
    const char *action;
};
extern const HelpKey help_keys[];
extern const int help_key_count;
inline constexpr const char *HELP_KEYS_TITLE = "Keys";

// The Exit question while unread messages wait.
inline constexpr const char *EXIT_CONFIRM_TITLE = "Exit Parvela";
