// The SettingsTable: its fixed rows, the accessors and the validators.
#include "base/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks the settings table against a second, written-out copy of its rows, then the lookups by
// name and control number and the typed accessors. A setting's enum value is also its index in the
// table, which is what ties the expected rows, settings_table and the accessors together. The
// table is shared state: the tests that compare values reset it to the defaults first, since
// changes made through the accessors stay.
struct Row {
    const char *name;
    SettingType type;
    int32_t number;
    const char *text;
    int32_t control;
    SettingControlKind kind;
    int32_t low, high; // validator range; low > high: none
};

constexpr SettingType N = SETTING_NUMBER_TYPE, T = SETTING_TEXT_TYPE;
constexpr SettingControlKind CB = CONTROL_CHECK_BOX, NF = CONTROL_NUMBER_FIELD,
                             TF = CONTROL_TEXT_FIELD;
// U is the default of the eight coordinate rows, D that of the window positions.
constexpr int32_t U = SETTING_UNSET_COORDINATE, D = SETTING_DEFAULT_POSITION;

// Row i describes the entry at index i, so a setting added in the middle needs its row at the same
// place. One row too many does not compile, and one too few leaves a zeroed last row whose null
// name fails the comparison. Limits of 1 and 0 mean that no validator is expected.
const Row expected[SETTINGS_COUNT] = {
    {"autologin", N, 1, "", 1002, CB, 1, 0},
    {"screensaver", N, 0, "", 1016, CB, 1, 0},
    {"nickname", T, 0, "", 1028, TF, 1, 0},
    {"longitude1", N, U, "", 1005, NF, -180, 180},
    {"longitude2", N, U, "", 1008, NF, 0, 60},
    {"longitude3", N, U, "", 1009, NF, 0, 60},
    {"latitude1", N, U, "", 1003, NF, -90, 90},
    {"latitude2", N, U, "", 1006, NF, 0, 60},
    {"latitude3", N, U, "", 1007, NF, 0, 60},
    {"longitude", N, U, "", 1011, NF, 1, 0},
    {"latitude", N, U, "", 1013, NF, 1, 0},
    {"color_r", N, 255, "", 1010, NF, 1, 0},
    {"color_g", N, 255, "", 1014, NF, 1, 0},
    {"color_b", N, 255, "", 1015, NF, 1, 0},
    {"sphere_polygon_rate", N, 30, "", 1017, NF, 0, 1000},
    {"low_earth_texture", N, 0, "", 1026, CB, 1, 0},
    {"host", T, 0, "localhost", 1001, TF, 1, 0},
    {"port", N, 40000, "", 1012, NF, 1, 0},
    {"last_x", N, D, "", -1, NF, 1, 0},
    {"last_y", N, D, "", -1, NF, 1, 0},
    {"last_width", N, 640, "", -1, NF, 1, 0},
    {"last_height", N, 480, "", -1, NF, 1, 0},
    {"view_wireframe", N, 0, "", -1, NF, 1, 0},
    {"view_rotate", N, 1, "", -1, NF, 1, 0},
    {"view_findroute", N, 1, "", -1, NF, 1, 0},
    {"view_verbose", N, 1, "", -1, NF, 1, 0},
    {"view_automove_viewpoint", N, 1, "", -1, NF, 1, 0},
    {"send_msgdlg_last_x", N, D, "", -1, NF, 1, 0},
    {"send_msgdlg_last_y", N, D, "", -1, NF, 1, 0},
    {"incoming_msgdlg_last_x", N, D, "", -1, NF, 1, 0},
    {"incoming_msgdlg_last_y", N, D, "", -1, NF, 1, 0},
    {"view_notify", N, 1, "", -1, NF, 1, 0},
    {"saver_hide_texts", N, 0, "", -1, NF, 1, 0},
    {"use_tls", N, -1, "", 1029, CB, -1, 1},
    {"tls_pin", T, 0, "", 1030, TF, 1, 0},
    {"view_trails", N, 1, "", -1, NF, 1, 0},
    {"view_sunlight", N, 1, "", -1, NF, 1, 0},
    {"history", N, 1, "", -1, NF, 1, 0},
    {"history_days", N, 90, "", -1, NF, 1, 0},
    {"history_megabytes", N, 100, "", -1, NF, 1, 0},
    {"people_last_x", N, D, "", -1, NF, 1, 0},
    {"people_last_y", N, D, "", -1, NF, 1, 0},
    {"people_last_width", N, 400, "", -1, NF, 1, 0},
    {"people_last_height", N, 360, "", -1, NF, 1, 0},
    {"conversations_last_x", N, D, "", -1, NF, 1, 0},
    {"conversations_last_y", N, D, "", -1, NF, 1, 0},
    {"conversations_last_width", N, 400, "", -1, NF, 1, 0},
    {"conversations_last_height", N, 300, "", -1, NF, 1, 0},
};

TEST(SettingsTable, RowsInOrderWithDefaultsControlsAndValidators)
{
    settings_reset_defaults();
    const SettingEntry *t = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        const Row &r = expected[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(t[i].name, r.name);
        EXPECT_EQ(t[i].type, r.type);
        if (r.type == N) {
            EXPECT_EQ(t[i].number, r.number);
        }
        // Compared for both types, so a number entry must hold an empty text.
        EXPECT_STREQ(t[i].text, r.text);
        EXPECT_EQ(t[i].control_id, r.control);
        // A control of -1 means the entry has none; the kind in such a row is only a filler and is
        // not compared.
        if (r.control != -1) {
            EXPECT_EQ(t[i].control_kind, r.kind);
        }
        if (r.low > r.high) {
            EXPECT_EQ(t[i].validator, nullptr);
            continue;
        }
        ASSERT_NE(t[i].validator, nullptr);
        const char *message = nullptr;
        // The limits themselves pass and the next numbers outside fail: for latitude1, -90 and 90
        // are taken, -91 and 91 refused. The value to judge is passed in, so the entry's stored
        // number plays no part in the expectation.
        EXPECT_EQ(setting_validate(&t[i], r.low, &message), 1);
        EXPECT_EQ(setting_validate(&t[i], r.high, &message), 1);
        EXPECT_EQ(setting_validate(&t[i], r.low - 1, &message), 0);
        EXPECT_EQ(setting_validate(&t[i], r.high + 1, &message), 0);
        // Index 14 is sphere_polygon_rate. The text compared is the one the refused calls above
        // left in message.
        EXPECT_STREQ(message, i == 14 ? "invalid sphere polygon rate"
                              : i == static_cast<int>(Setting::use_tls) ? "invalid TLS choice"
                                                                        : "invalid coordinate");
    }
}

TEST(SettingsTable, FindByNameAndByControl)
{
    EXPECT_EQ(settings_find("autologin"), 0);
    EXPECT_EQ(settings_find("incoming_msgdlg_last_y"), 30);
    // Names match by exact case.
    EXPECT_EQ(settings_find("Autologin"), -1);
    EXPECT_EQ(settings_find_by_control(1001), 16);
    EXPECT_EQ(settings_find_by_control(1013), 10);
    // Many entries carry -1 for having no control, so the lookup must not answer with the first of
    // them, last_x at index 18.
    EXPECT_EQ(settings_find_by_control(-1), -1);
    EXPECT_EQ(settings_find_by_control(1004), -1);
}

TEST(SettingsTable, AccessorsReadAndWriteInPlace)
{
    settings_reset_defaults();
    setting_set_number(Setting::port, 12345);
    EXPECT_EQ(setting_number(Setting::port), 12345);
    // Index 17 is port: the accessor and the table must show the same storage.
    EXPECT_EQ(settings_table()[17].number, 12345);
    setting_set_text(Setting::nickname, "alice");
    EXPECT_STREQ(setting_text(Setting::nickname), "alice");
    setting_set_text(Setting::nickname, setting_text(Setting::nickname)); // its own text back in
    EXPECT_STREQ(setting_text(Setting::nickname), "alice");
    std::string longer(2000, 'x');
    setting_set_text(Setting::host, longer.c_str());
    // Text that is too long is cut, not refused: of 2000 characters the first 1023 stay.
    EXPECT_EQ(std::string(setting_text(Setting::host)), std::string(1023, 'x'));
    // Must undo changes of both types, and keeps the values set here from reaching later tests.
    settings_reset_defaults();
    EXPECT_STREQ(setting_text(Setting::host), "localhost");
    EXPECT_EQ(setting_number(Setting::port), 40000);
}

TEST(SettingsTableDeath, WrongTypeStops)
{
    // gtest runs the statement in a child process, so the stop does not end the test program.
    // nickname is a text entry read as a number.
    EXPECT_DEATH(setting_number(Setting::nickname), "wrong type");
}

// The names the settings file uses are the names the code uses.
TEST(SettingsTable, EveryEntryIsFoundByItsName)
{
    // The cast needs the enum to run from 0 in table order. Two entries sharing a name would fail
    // here, as the lookup can return only one index for both.
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        Setting s = static_cast<Setting>(i);
        EXPECT_EQ(settings_find(setting_name(s)), i) << setting_name(s);
    }
    EXPECT_EQ(settings_find("no_such_value"), -1);
}

} // namespace
