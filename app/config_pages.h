// The configuration sheet's one page procedure, without any display library: the pages'
// field state, their creation from the SettingsTable, the apply rules with the validators,
// set page field, Fetch in and the coordinate picker's end. Main thread only.
#pragma once

#include "base/settings.h"
#include "resources/dialogs.h"

#include <cstdint>

// Miscellaneous holds the most settings: eleven.
inline constexpr int CONFIG_PAGE_FIELD_CAPACITY = 16;
// The longest nickname a Login carries, in bytes; the sheet's field takes no more and OK
// refuses a longer one (read from an old settings file) with CONFIG_NICKNAME_MESSAGE.
inline constexpr int CONFIG_NICKNAME_MAX_BYTES = 32;
inline constexpr const char *CONFIG_NICKNAME_MESSAGE = "invalid nickname: at most 32 bytes";
// The server refuses an empty nickname; OK says so before a login is tried.
inline constexpr const char *CONFIG_NICKNAME_EMPTY_MESSAGE = "invalid nickname: it is empty";
// The colour the coordinate picker draws its line in.
inline constexpr uint8_t CONFIG_PICKER_COLOUR = 255;

// One control of a page that shows a SettingEntry. A check box keeps `checked`; number and
// text fields keep their text exactly as the user left it (read only when the page applies).
struct ConfigField {
    int32_t control_id;
    int32_t entry; // index in the SettingsTable
    SettingControlKind kind;
    int32_t checked;
    char text[SETTING_TEXT_SIZE];
};

struct ConfigPageState {
    int32_t page_id;
    int32_t created; // the page has been shown at least once since the sheet opened
    int32_t field_count;
    ConfigField fields[CONFIG_PAGE_FIELD_CAPACITY]; // in table order
};

struct ConfigSheet {
    int32_t open;
    ConfigPageState pages[CONFIG_PAGE_COUNT]; // in the sheet's page order
    int32_t page_list[CONFIG_PAGE_COUNT];     // indices of `pages` in the order of creation
    int32_t page_count;
};

// What the page procedure asks of the program: the validators' message box (caption
// "Parvela", OK only) and the coordinate picker (1 when it started). Null members do nothing.
struct ConfigSheetHooks {
    void (*message_box)(const char *text);
    int (*start_picker)(void);
    void (*stop_picker)(void); // ends a running picker without calling its end
};
void config_sheet_set_hooks(const ConfigSheetHooks *hooks);

// The standard string-to-integer conversion of a number field: leading blanks and a sign,
// then digits; 0 when the text does not start with a number. Values beyond 32 bits are held
// at the nearest 32-bit limit.
int32_t config_number_from_text(const char *text);

// Page creation: one field for every entry of the table (in table order) whose control is on
// page_id, filled from the entry (checked when non-zero, "%d" of the number, or the text).
void config_page_create(ConfigPageState *page, int page_id, const SettingEntry *table);
// The page's field of that control, or null.
ConfigField *config_page_field(ConfigPageState *page, int control_id);
// Applies one created page to the table in table order: each field's value is read, checked by
// its entry's validator and stored. The first value out of range stops the page: that entry
// and the later ones keep their values. A refused nickname keeps its old value without
// stopping the page. Returns the validator's message, or null when the rest of the page was
// stored.
const char *config_page_apply(const ConfigPageState *page, SettingEntry *table);
// The reason the page's nickname field is refused (empty, or over CONFIG_NICKNAME_MAX_BYTES),
// or null; OK shows it before the page's own message.
const char *config_page_nickname_problem(const ConfigPageState *page);

// The process's one sheet.
ConfigSheet *config_sheet();
// Opens a sheet with an empty page list (nothing created yet).
void config_sheet_begin(ConfigSheet *sheet);
// A page's tab is shown: the page is created from the table the first time. index is the
// page's place in config_pages.
void config_sheet_page_shown(ConfigSheet *sheet, int index, const SettingEntry *table);
// OK: every created page applies, in the sheet's page order, each showing its validator's
// message through the hook; the sheet closes whatever the pages reported.
void config_sheet_confirm(ConfigSheet *sheet, SettingEntry *table);
// Cancel: the sheet closes and nothing is stored.
void config_sheet_cancel(ConfigSheet *sheet);
// Set page field: the first created page of the page list that has the control gets the
// value as its entry's control kind shows it (checked when number is non-zero, "%d" of number,
// or text). Nothing when no created page has the control.
void config_sheet_set_page_field(ConfigSheet *sheet, int control_id, const char *text,
                                 int32_t number);

// Fetch in: starts the coordinate picker unless picking is already running; the picking flag
// is set only when the picker started.
void config_sheet_fetch_in();
// 1 from Fetch in until the coordinate picker ends.
int config_sheet_picking();
// The user gives up the click (the sheet's Back button, Esc): a waiting picker is stopped
// without a pick and the picking flag cleared, so the full sheet returns; nothing when none
// waits.
void config_sheet_stop_picking();
// The picker's end (its callback): clears the picking flag; a picked coordinate fills the
// degrees, minutes, seconds and the hidden millionths of both axes on the open sheet.
void config_sheet_coordinate_picked(int picked, float longitude, float latitude);
// A city chosen from the sheet's list, in every state: a picker still waiting for its click is
// stopped (its later click must not overwrite the city), then the city fills the coordinate
// as a pick does.
void config_sheet_city_chosen(float longitude, float latitude);
