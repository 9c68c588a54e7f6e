// The SettingsTable: the persistent values of the client (the 31 of old and, after them,
// those added since; base/settings_list.h lists them), read and written in place. Main thread
// only (the loader thread reads low_earth_texture before it starts).
#pragma once

#include "base/settings_list.h"

#include <cstdint>

// The entries of the list.
#define PARVELA_SETTING_ONE(...) +1
inline constexpr int SETTINGS_COUNT = 0 PARVELA_SETTINGS(PARVELA_SETTING_ONE, PARVELA_SETTING_ONE);
#undef PARVELA_SETTING_ONE

inline constexpr int SETTING_NAME_SIZE = 64;
inline constexpr int SETTING_TEXT_SIZE = 1024; // 1023 characters and the terminator

// The registry value types the table keeps, with their Windows numbers.
enum SettingType : int32_t { SETTING_TEXT_TYPE = 1, SETTING_NUMBER_TYPE = 4 };
// How a configuration page shows an entry.
enum SettingControlKind : int32_t {
    CONTROL_CHECK_BOX = 0,
    CONTROL_NUMBER_FIELD = 1,
    CONTROL_TEXT_FIELD = 2
};

// A coordinate the user has not entered yet.
inline constexpr int32_t SETTING_UNSET_COORDINATE = -9999;
// A window position the system chooses (0x80000000).
inline constexpr int32_t SETTING_DEFAULT_POSITION = INT32_MIN;
inline constexpr int SETTING_NO_CONTROL = -1;
// use_tls: on for every host but this machine's loopback names and addresses.
inline constexpr int32_t SETTING_TLS_AUTOMATIC = -1;

// An inclusive range checked when a configuration page is applied.
struct SettingRange {
    int32_t low, high;
    const char *message;
};

struct SettingEntry {
    char name[SETTING_NAME_SIZE];
    int32_t number;
    char text[SETTING_TEXT_SIZE];
    SettingType type;
    int32_t control_id;
    SettingControlKind control_kind;
    const SettingRange *validator; // null: no check
};

// Every entry by name, in table order; a misspelt name does not compile. The file keeps the
// names as they are written in the list.
#define PARVELA_SETTING_NAME(name, ...) name,
enum class Setting : int32_t { PARVELA_SETTINGS(PARVELA_SETTING_NAME, PARVELA_SETTING_NAME) };
#undef PARVELA_SETTING_NAME

// The value name of an entry, as the settings file writes it.
const char *setting_name(Setting s);

// The process-wide table, in table order (the order of reading, writing and applying).
SettingEntry *settings_table();
// Every entry back to its built-in default.
void settings_reset_defaults();

// Index of the entry with that value name, or -1.
int settings_find(const char *name);
// Index of the entry shown by that dialog control, or -1.
int settings_find_by_control(int control_id);

// Accessors. A number accessor on a text entry (or the reverse) is a bug of the caller and
// stops the program.
int32_t setting_number(Setting s);
void setting_set_number(Setting s, int32_t v);
const char *setting_text(Setting s);
// Cuts the text to 1023 characters.
void setting_set_text(Setting s, const char *text);

// 1 when the value passes the entry's validator (or it has none); 0 otherwise, with the
// message the page shows.
int setting_validate(const SettingEntry *entry, int32_t value, const char **message);
