#include "base/settings.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef PARVELA_DEFAULT_HOST
#define PARVELA_DEFAULT_HOST "localhost"
#endif

namespace
{

constexpr SettingRange longitude_degrees = {-180, 180, "invalid coordinate"};
constexpr SettingRange latitude_degrees = {-90, 90, "invalid coordinate"};
constexpr SettingRange minutes_seconds = {0, 60, "invalid coordinate"};
constexpr SettingRange polygon_rate = {0, 1000, "invalid sphere polygon rate"};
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

constexpr SettingType N = SETTING_NUMBER_TYPE;
constexpr SettingType T = SETTING_TEXT_TYPE;
constexpr int32_t UNSET = SETTING_UNSET_COORDINATE;
constexpr int32_t DEFPOS = SETTING_DEFAULT_POSITION;
constexpr int32_t NONE = SETTING_NO_CONTROL;
constexpr SettingControlKind CHECK = CONTROL_CHECK_BOX;
constexpr SettingControlKind NUMBER = CONTROL_NUMBER_FIELD;
constexpr SettingControlKind TEXT = CONTROL_TEXT_FIELD;

// The table in its fixed order: name, type, default, control id and kind, validator.
constexpr DefaultRow defaults[SETTINGS_COUNT] = {
    {"autologin", N, 1, "", 1002, CHECK, nullptr},
    {"screensaver", N, 0, "", 1016, CHECK, nullptr},
    {"nickname", T, 0, "", 1028, TEXT, nullptr},
    {"longitude1", N, UNSET, "", 1005, NUMBER, &longitude_degrees},
    {"longitude2", N, UNSET, "", 1008, NUMBER, &minutes_seconds},
    {"longitude3", N, UNSET, "", 1009, NUMBER, &minutes_seconds},
    {"latitude1", N, UNSET, "", 1003, NUMBER, &latitude_degrees},
    {"latitude2", N, UNSET, "", 1006, NUMBER, &minutes_seconds},
    {"latitude3", N, UNSET, "", 1007, NUMBER, &minutes_seconds},
    {"longitude", N, UNSET, "", 1011, NUMBER, nullptr},
    {"latitude", N, UNSET, "", 1013, NUMBER, nullptr},
    {"color_r", N, 255, "", 1010, NUMBER, nullptr},
    {"color_g", N, 255, "", 1014, NUMBER, nullptr},
    {"color_b", N, 255, "", 1015, NUMBER, nullptr},
    {"sphere_polygon_rate", N, 30, "", 1017, NUMBER, &polygon_rate},
    {"low_earth_texture", N, 0, "", 1026, CHECK, nullptr},
    {"host", T, 0, PARVELA_DEFAULT_HOST, 1001, TEXT, nullptr},
    {"port", N, 40000, "", 1012, NUMBER, nullptr},
    {"last_x", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"last_y", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"last_width", N, 640, "", NONE, NUMBER, nullptr},
    {"last_height", N, 480, "", NONE, NUMBER, nullptr},
    {"view_wireframe", N, 0, "", NONE, NUMBER, nullptr},
    {"view_rotate", N, 1, "", NONE, NUMBER, nullptr},
    {"view_findroute", N, 1, "", NONE, NUMBER, nullptr},
    {"view_verbose", N, 1, "", NONE, NUMBER, nullptr},
    {"view_automove_viewpoint", N, 1, "", NONE, NUMBER, nullptr},
    {"send_msgdlg_last_x", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"send_msgdlg_last_y", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"incoming_msgdlg_last_x", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"incoming_msgdlg_last_y", N, DEFPOS, "", NONE, NUMBER, nullptr},
    {"view_notify", N, 1, "", NONE, NUMBER, nullptr},
    {"saver_hide_texts", N, 0, "", NONE, NUMBER, nullptr},
    {"use_tls", N, SETTING_TLS_AUTOMATIC, "", 1029, CHECK, &tls_choice},
    {"tls_pin", T, 0, "", 1030, TEXT, nullptr},
    {"view_trails", N, 1, "", NONE, NUMBER, nullptr},
    {"view_sunlight", N, 1, "", NONE, NUMBER, nullptr},
};

SettingEntry table[SETTINGS_COUNT];
bool table_ready = false;

void copy_text(char *to, const char *from)
{
    size_t n = strnlen(from, SETTING_TEXT_SIZE - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

// The enum and the table name the same entries in the same order.
constexpr bool names_match_the_table()
{
    const char *const names[] = {
        "autologin",
        "screensaver",
        "nickname",
        "longitude1",
        "longitude2",
        "longitude3",
        "latitude1",
        "latitude2",
        "latitude3",
        "longitude",
        "latitude",
        "color_r",
        "color_g",
        "color_b",
        "sphere_polygon_rate",
        "low_earth_texture",
        "host",
        "port",
        "last_x",
        "last_y",
        "last_width",
        "last_height",
        "view_wireframe",
        "view_rotate",
        "view_findroute",
        "view_verbose",
        "view_automove_viewpoint",
        "send_msgdlg_last_x",
        "send_msgdlg_last_y",
        "incoming_msgdlg_last_x",
        "incoming_msgdlg_last_y",
        "view_notify",
        "saver_hide_texts",
        "use_tls",
        "tls_pin",
        "view_trails",
        "view_sunlight",
    };
    for (int i = 0; i < SETTINGS_COUNT; i++)
        if (std::string_view(names[i]) != defaults[i].name) return false;
    return sizeof names / sizeof names[0] == SETTINGS_COUNT;
}
static_assert(names_match_the_table(), "enum Setting and the table differ");

SettingEntry &entry_of(Setting s, SettingType type)
{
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
    if (control_id == SETTING_NO_CONTROL) return -1;
    SettingEntry *t = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++)
        if (t[i].control_id == control_id) return i;
    return -1;
}

const char *setting_name(Setting s)
{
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
    if (range == nullptr || (value >= range->low && value <= range->high)) return 1;
    if (message) *message = range->message;
    return 0;
}
