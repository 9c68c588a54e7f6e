/*
 * Holds the settings in one static table, filled from constant defaults that the PARVELA_SETTINGS
 * list expands to. The first access through settings_table fills it, so no start-up call is
 * needed. A Setting value, its row of defaults and its table entry share one index, so the typed
 * accessors reach an entry directly, while searches by name or control walk the table. Nothing
 * here locks, and the setters store a number without checking its range: setting_validate is a
 * separate step for the caller.
 */
#include "base/settings.h"

#include "base/control_ids.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef PARVELA_DEFAULT_HOST
// Used only when the build does not define a host of its own.
#define PARVELA_DEFAULT_HOST "localhost"
#endif

namespace
{

constexpr SettingRange longitude_degrees = {-180, 180, "invalid coordinate"};
constexpr SettingRange latitude_degrees = {-90, 90, "invalid coordinate"};
// Both ends count, so 60 itself passes.
constexpr SettingRange minutes_seconds = {0, 60, "invalid coordinate"};
constexpr SettingRange polygon_rate = {0, 1000, "invalid sphere polygon rate"};
// Lets through -1 (automatic), 0 (the plain protocol) and 1.
constexpr SettingRange tls_choice = {SETTING_TLS_AUTOMATIC, 1, "invalid TLS choice"};

struct DefaultRow {
    const char *name;
    SettingType type;
    int32_t number;
    const char *text;
    int32_t control_id;
    SettingControlKind kind;
    const SettingRange *validator;
};

// The short words of the list's columns.
constexpr int32_t UNSET = SETTING_UNSET_COORDINATE;
constexpr int32_t DEFPOS = SETTING_DEFAULT_POSITION;
constexpr int32_t NONE = SETTING_NO_CONTROL;
constexpr SettingControlKind CHECK_BOX = CONTROL_CHECK_BOX;
constexpr SettingControlKind NUMBER_FIELD = CONTROL_NUMBER_FIELD;
constexpr SettingControlKind TEXT_FIELD = CONTROL_TEXT_FIELD;
constexpr const char *DEFAULT_HOST = PARVELA_DEFAULT_HOST;

// The table in its fixed order: name, type, default, control id and kind, validator.
#define NUMBER_ROW(name, number, control, kind, validator)                                         \
    {#name, SETTING_NUMBER_TYPE, number, "", control, kind, validator},
#define TEXT_ROW(name, text, control, kind)                                                        \
    {#name, SETTING_TEXT_TYPE, 0, text, control, kind, nullptr},
// Rows and count come from the same list, so an entry added there needs no change here.
constexpr DefaultRow defaults[SETTINGS_COUNT] = {PARVELA_SETTINGS(NUMBER_ROW, TEXT_ROW)};
#undef NUMBER_ROW
#undef TEXT_ROW

SettingEntry table[SETTINGS_COUNT];
bool table_ready = false;

void copy_text(char *to, const char *from)
{
    // Looks at 1023 bytes at most, so a text of 2000 bytes is cut there and the terminator takes
    // the last byte of the buffer.
    size_t n = strnlen(from, SETTING_TEXT_SIZE - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

SettingEntry &entry_of(Setting s, SettingType type)
{
    // Goes through settings_table, not the array itself, so that a first access finds the defaults
    // and not zeros.
    SettingEntry &e = settings_table()[static_cast<int>(s)];
    assert(e.type == type && "setting accessed with the wrong type");
    (void)type;
    return e;
}

} // namespace

void settings_reset_defaults()
{
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        const DefaultRow &row = defaults[i];
        SettingEntry &e = table[i];
        memset(&e, 0, sizeof e);
        snprintf(e.name, sizeof e.name, "%s", row.name);
        e.number = row.number;
        copy_text(e.text, row.text);
        e.type = row.type;
        e.control_id = row.control_id;
        e.control_kind = row.kind;
        e.validator = row.validator;
    }
    // Set here and not in settings_table, so that an explicit reset before the first access also
    // counts as the filling.
    table_ready = true;
}

SettingEntry *settings_table()
{
    if (!table_ready) settings_reset_defaults();
    return table;
}

int settings_find(const char *name)
{
    SettingEntry *t = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++)
        if (strcmp(t[i].name, name) == 0) return i;
    return -1;
}

int settings_find_by_control(int control_id)
{
    // Entries without a control carry this same id; without the check the first of them would be
    // returned as a match.
    if (control_id == SETTING_NO_CONTROL) return -1;
    SettingEntry *t = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++)
        if (t[i].control_id == control_id) return i;
    return -1;
}

const char *setting_name(Setting s)
{
    // Read from the constant rows, so it works before the table is filled and the pointer stays
    // valid for the whole run.
    return defaults[static_cast<int>(s)].name;
}

int32_t setting_number(Setting s)
{
    return entry_of(s, SETTING_NUMBER_TYPE).number;
}

void setting_set_number(Setting s, int32_t v)
{
    entry_of(s, SETTING_NUMBER_TYPE).number = v;
}

const char *setting_text(Setting s)
{
    // Points into the table itself: a later setting_set_text or reset changes the text under a
    // caller who kept it.
    return entry_of(s, SETTING_TEXT_TYPE).text;
}

void setting_set_text(Setting s, const char *text)
{
    SettingEntry &e = entry_of(s, SETTING_TEXT_TYPE);
    // The caller may pass the entry's own text back in.
    if (text != e.text) copy_text(e.text, text ? text : "");
}

int setting_validate(const SettingEntry *entry, int32_t value, const char **message)
{
    const SettingRange *range = entry->validator;
    // An entry without a range accepts any value; on success the caller's message is left as it
    // was.
    if (range == nullptr || (value >= range->low && value <= range->high)) return 1;
    if (message) *message = range->message;
    return 0;
}
