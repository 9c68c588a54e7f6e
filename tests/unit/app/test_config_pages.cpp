// The configuration sheet's page procedure: page creation, the apply rules with their
// validators, set page field, Fetch in and the picker's end, all without a display.
#include "app/config_pages.h"
#include "client/city_search.h"
#include "resources/config_page_controls.h"
#include "resources/resource_ids.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Exercises the configuration sheet as a user would: pages are shown, their fields edited, and the
// sheet confirmed or cancelled, after which the settings table and the recorded message boxes are
// compared. Showing a page copies settings into its fields, and confirming copies the fields of
// the shown pages back through their checks. Coordinates arrive by a separate path, where Fetch in
// starts a picker and its result fills the Miscellaneous page. The fixture restores the shared
// settings, hooks and picking state before each test. The closing tests check number conversion
// and the match between page controls and settings without opening a sheet.
constexpr int MISC = 0, NETWORKING = 1, APPEARANCE = 2; // places in the sheet

std::vector<std::string> boxes;
int picker_starts = 0;
int picker_result = 1;

void record_box(const char *text)
{
    boxes.push_back(text);
}

// Counts each attempt to start, including refused ones, so a test can tell a Fetch in that was
// ignored from one that was turned down. A result of 0 means the picker did not start.
int record_picker()
{
    picker_starts++;
    return picker_result;
}

int picker_stops = 0;

void record_stop()
{
    picker_stops++;
}

class ConfigSheetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings_reset_defaults();
        // A user who has chosen a nickname: the empty default is refused at OK.
        setting_set_text(Setting::nickname, "hanako");
        boxes.clear();
        picker_starts = 0;
        picker_result = 1;
        picker_stops = 0;
        const ConfigSheetHooks hooks = {record_box, record_picker, record_stop};
        config_sheet_set_hooks(&hooks);
        config_sheet_coordinate_picked(0, 0, 0); // no picking left over from another test
        sheet = config_sheet();
        config_sheet_begin(sheet);
    }

    // The page argument is a place in the sheet, not a resource id. Only pages shown this way take
    // part when the sheet is confirmed.
    void show(int page)
    {
        config_sheet_page_shown(sheet, page, settings_table());
    }

    ConfigField *field(int page, int control)
    {
        // Pages are indexed by place, whatever order they were shown in. The page must already
        // have been shown, since the callers use the returned field at once.
        ConfigField *f = config_page_field(&sheet->pages[page], control);
        EXPECT_NE(f, nullptr) << "control " << control;
        return f;
    }

    void type(int page, int control, const char *text)
    {
        // Replaces the whole text and cuts it to the size of the field, terminator included. The
        // settings table stays unchanged until ok().
        snprintf(field(page, control)->text, SETTING_TEXT_SIZE, "%s", text);
    }

    void ok()
    {
        config_sheet_confirm(sheet, settings_table());
    }

    ConfigSheet *sheet = nullptr;
};

// By the name the settings file uses.
int32_t number(const char *name)
{
    int index = settings_find(name);
    EXPECT_GE(index, 0) << name;
    return index < 0 ? 0 : settings_table()[index].number;
}

TEST_F(ConfigSheetTest, FetchedTokyoClickStoresAllElevenMiscellaneousValues)
{
    show(MISC);
    config_sheet_fetch_in();
    ASSERT_EQ(picker_starts, 1);
    config_sheet_coordinate_picked(1, 139.7667f, 35.6813f);
    EXPECT_EQ(config_sheet_picking(), 0);
    field(MISC, IDC_AUTOLOGIN)->checked = 0;
    field(MISC, IDC_SCREENSAVER)->checked = 1;
    type(MISC, IDC_NICKNAME, "taro");
    ok();

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(number("autologin"), 0);
    EXPECT_EQ(number("screensaver"), 1);
    EXPECT_STREQ(setting_text(Setting::nickname), "taro");
    EXPECT_EQ(number("longitude1"), 139);
    EXPECT_EQ(number("longitude2"), 46);
    EXPECT_EQ(number("longitude3"), 0);
    EXPECT_EQ(number("latitude1"), 35);
    EXPECT_EQ(number("latitude2"), 40);
    EXPECT_EQ(number("latitude3"), 52);
    // The millionths are those of the float the picker hands over, truncated.
    EXPECT_EQ(number("longitude"), (int32_t)std::trunc((double)139.7667f * 1e6));
    EXPECT_EQ(number("latitude"), (int32_t)std::trunc((double)35.6813f * 1e6));
    EXPECT_NEAR(number("longitude"), 139766700, 10);
    EXPECT_NEAR(number("latitude"), 35681300, 10);
    EXPECT_EQ(sheet->open, 0);
}

// The city list works in every state: chosen while Fetch in waits for its click, the city
// fills the coordinate and the waiting picker is stopped, so its click cannot overwrite it.
TEST_F(ConfigSheetTest, CityChosenWhilePickingStopsThePickerAndFillsTheCoordinate)
{
    show(MISC);
    config_sheet_city_chosen(2.35f, 48.85f); // not picking: nothing to stop
    EXPECT_EQ(picker_stops, 0);
    config_sheet_fetch_in();
    ASSERT_EQ(config_sheet_picking(), 1);
    config_sheet_city_chosen(139.7667f, 35.6813f);
    EXPECT_EQ(picker_stops, 1);
    EXPECT_EQ(config_sheet_picking(), 0);
    ok();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(number("longitude1"), 139);
    EXPECT_EQ(number("latitude1"), 35);
    EXPECT_EQ(number("longitude2"), 46);
}

// Back on the small picking sheet gives up the click: the picker is stopped, the flag cleared
// (so the whole sheet returns and Fetch in starts a new picker), and the fields stay unset.
TEST_F(ConfigSheetTest, StoppingThePickingStopsThePickerAndFillsNothing)
{
    show(MISC);
    config_sheet_stop_picking(); // nothing waits: nothing to stop
    EXPECT_EQ(picker_stops, 0);
    config_sheet_fetch_in();
    ASSERT_EQ(config_sheet_picking(), 1);
    config_sheet_stop_picking();
    EXPECT_EQ(picker_stops, 1);
    EXPECT_EQ(config_sheet_picking(), 0);
    EXPECT_STREQ(config_page_field(&sheet->pages[MISC], IDC_LONGITUDE)->text, "-9999");
    config_sheet_fetch_in();
    EXPECT_EQ(picker_starts, 2);
    EXPECT_EQ(config_sheet_picking(), 1);
}

TEST_F(ConfigSheetTest, SouthWestClickKeepsTheSignOnTheDegreesAlone)
{
    show(MISC);
    config_sheet_fetch_in();
    // Longitude -0.5 has 0 whole degrees, so its degrees and minutes read 0 and 30 with no sign
    // left; only the millionths, -500000, still show west. Both inputs are exact in binary, so no
    // tolerance is needed.
    config_sheet_coordinate_picked(1, -0.5f, -12.5f);
    ok();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(number("longitude1"), 0);
    EXPECT_EQ(number("longitude2"), 30);
    EXPECT_EQ(number("latitude1"), -12);
    EXPECT_EQ(number("latitude2"), 30);
    EXPECT_EQ(number("longitude"), -500000);
    EXPECT_EQ(number("latitude"), -12500000);
}

TEST_F(ConfigSheetTest, OnlyTheNetworkingPageStoresHostAndPort)
{
    setting_set_number(Setting::autologin, 0);
    show(NETWORKING);
    type(NETWORKING, IDC_HOST, "globe.example.org");
    type(NETWORKING, IDC_PORT, "40123");
    ok();
    EXPECT_TRUE(boxes.empty()); // the Miscellaneous page with its unset coordinate never ran
    EXPECT_STREQ(setting_text(Setting::host), "globe.example.org");
    EXPECT_EQ(number("port"), 40123);
    EXPECT_EQ(number("autologin"), 0);
    EXPECT_EQ(number("longitude1"), SETTING_UNSET_COORDINATE);
}

// The Use TLS box shows the stored choice as it applies to the host and stores "automatic"
// while it agrees with the rule of the host the page stores.
TEST_F(ConfigSheetTest, UseTlsBoxFollowsTheHostRuleAndKeepsAutomaticWhileItAgrees)
{
    struct Case {
        const char *stored_host;
        int32_t stored;
        int shown;
        const char *typed_host;
        int checked;
        int32_t kept;
    } cases[] = {
        {"localhost", SETTING_TLS_AUTOMATIC, 0, "localhost", 0, SETTING_TLS_AUTOMATIC},
        {"globe.example.org", SETTING_TLS_AUTOMATIC, 1, "globe.example.org", 1,
         SETTING_TLS_AUTOMATIC},
        {"globe.example.org", SETTING_TLS_AUTOMATIC, 1, "globe.example.org", 0, 0},
        {"127.0.0.1", SETTING_TLS_AUTOMATIC, 0, "127.0.0.1", 1, 1},
        {"127.0.0.1", 1, 1, "globe.example.org", 1, SETTING_TLS_AUTOMATIC},
        {"globe.example.org", 0, 0, "localhost", 0, SETTING_TLS_AUTOMATIC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored_host) + " -> " + c.typed_host);
        setting_set_text(Setting::host, c.stored_host);
        setting_set_number(Setting::use_tls, c.stored);
        config_sheet_begin(sheet);
        show(NETWORKING);
        EXPECT_EQ(field(NETWORKING, IDC_USE_TLS)->checked, c.shown);
        type(NETWORKING, IDC_HOST, c.typed_host);
        field(NETWORKING, IDC_USE_TLS)->checked = c.checked;
        type(NETWORKING, IDC_TLS_PIN, "ab");
        ok();
        EXPECT_EQ(setting_number(Setting::use_tls), c.kept);
        EXPECT_STREQ(setting_text(Setting::tls_pin), "ab"); // checked when used, not here
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigSheetTest, RateOutOfRangeKeepsRateAndTextureButStoresTheColours)
{
    show(APPEARANCE);
    field(APPEARANCE, IDC_LOW_EARTH_TEXTURE)->checked = 1;
    // One above the highest accepted rate, 1000. The failed check also holds back the texture box,
    // while the three colours of the same page are still stored.
    type(APPEARANCE, IDC_SPHERE_POLYGON_RATE, "1001");
    type(APPEARANCE, IDC_COLOR_R, "10");
    type(APPEARANCE, IDC_COLOR_G, "20");
    type(APPEARANCE, IDC_COLOR_B, "30");
    ok();
    EXPECT_EQ(boxes, std::vector<std::string>{"invalid sphere polygon rate"});
    EXPECT_EQ(number("sphere_polygon_rate"), 30);
    EXPECT_EQ(number("low_earth_texture"), 0);
    EXPECT_EQ(number("color_r"), 10);
    EXPECT_EQ(number("color_g"), 20);
    EXPECT_EQ(number("color_b"), 30);
    EXPECT_EQ(sheet->open, 0); // the sheet closes after a failed check too
}

TEST_F(ConfigSheetTest, AppearanceValuesAreStoredAsTyped)
{
    struct Case {
        const char *rate, *red;
        int32_t stored_rate, stored_red;
    } cases[] = {
        {"1000", "300", 1000, 300}, // R has no range: 300 stays 300
        {"0", "-1", 0, -1},
        {" 45 polygons", "abc", 45, 0}, // the standard conversion: leading number, else 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        // Each case needs a fresh table and an empty page list; otherwise the page would keep the
        // text typed for the previous case.
        settings_reset_defaults();
        config_sheet_begin(sheet);
        show(APPEARANCE);
        type(APPEARANCE, IDC_SPHERE_POLYGON_RATE, c.rate);
        type(APPEARANCE, IDC_COLOR_R, c.red);
        field(APPEARANCE, IDC_LOW_EARTH_TEXTURE)->checked = 1;
        ok();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(number("sphere_polygon_rate"), c.stored_rate);
        EXPECT_EQ(number("color_r"), c.stored_red);
        EXPECT_EQ(number("low_earth_texture"), 1);
    }
}

TEST_F(ConfigSheetTest, UnfetchedCoordinateStoresOnlyTheFirstThree)
{
    show(MISC);
    field(MISC, IDC_AUTOLOGIN)->checked = 0;
    field(MISC, IDC_SCREENSAVER)->checked = 1;
    type(MISC, IDC_NICKNAME, "hanako");
    setting_set_number(Setting::longitude, 1234); // would be overwritten if the page went on
    show(APPEARANCE);
    type(APPEARANCE, IDC_COLOR_G, "7");
    ok();
    EXPECT_EQ(boxes, std::vector<std::string>{"invalid coordinate"});
    EXPECT_EQ(number("autologin"), 0);
    EXPECT_EQ(number("screensaver"), 1);
    EXPECT_STREQ(setting_text(Setting::nickname), "hanako");
    EXPECT_EQ(number("longitude1"), SETTING_UNSET_COORDINATE);
    EXPECT_EQ(number("longitude"), 1234);
    EXPECT_EQ(number("color_g"), 7); // the other page stores its own values
}

TEST_F(ConfigSheetTest, EachFailingPageShowsItsMessageInPageOrder)
{
    // The pages are shown in the reverse of their places in the sheet, so the expected message
    // order proves that applying follows the places and not the order of creation.
    show(APPEARANCE);
    type(APPEARANCE, IDC_SPHERE_POLYGON_RATE, "-1");
    show(MISC);
    ok();
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"invalid coordinate", "invalid sphere polygon rate"}));
}

TEST_F(ConfigSheetTest, CancelStoresNothing)
{
    show(MISC);
    show(NETWORKING);
    config_sheet_fetch_in();
    config_sheet_coordinate_picked(1, 10.0f, 20.0f);
    type(NETWORKING, IDC_PORT, "1");
    type(MISC, IDC_NICKNAME, "nobody");
    config_sheet_cancel(sheet);
    EXPECT_EQ(sheet->open, 0);
    EXPECT_EQ(number("port"), 40000);
    EXPECT_STREQ(setting_text(Setting::nickname), "hanako");
    EXPECT_EQ(number("longitude"), SETTING_UNSET_COORDINATE);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConfigSheetTest, FetchInTwiceStartsOnePicker)
{
    show(MISC);
    config_sheet_fetch_in();
    config_sheet_fetch_in();
    EXPECT_EQ(picker_starts, 1);
    EXPECT_EQ(config_sheet_picking(), 1);
    config_sheet_coordinate_picked(0, 0, 0); // a right click ends picking without a coordinate
    EXPECT_EQ(config_sheet_picking(), 0);
    // The zeros passed with a cancelled pick are not a coordinate, so the field keeps its unset
    // value instead of becoming 0.
    EXPECT_EQ(std::string(field(MISC, IDC_LONGITUDE)->text), "-9999");
    config_sheet_fetch_in();
    EXPECT_EQ(picker_starts, 2);
}

TEST_F(ConfigSheetTest, PickerThatCannotStartLeavesFetchInAvailable)
{
    show(MISC);
    picker_result = 0; // no earth yet (or Configure mode)
    // A refused start must not leave the picking state set, or the next Fetch in would be ignored
    // as a second one.
    config_sheet_fetch_in();
    EXPECT_EQ(config_sheet_picking(), 0);
    picker_result = 1;
    config_sheet_fetch_in();
    EXPECT_EQ(picker_starts, 2);
    EXPECT_EQ(config_sheet_picking(), 1);
}

TEST_F(ConfigSheetTest, PageCreationFillsEveryControlFromTheTable)
{
    setting_set_number(Setting::screensaver, 5);
    setting_set_text(Setting::nickname, "kumi");
    setting_set_number(Setting::latitude, -35681300);
    show(MISC);
    show(MISC); // a page is created once; shown again, it keeps what the user typed
    EXPECT_EQ(sheet->page_count, 1);
    ConfigPageState *page = &sheet->pages[MISC];
    EXPECT_EQ(page->field_count, 11);
    EXPECT_EQ(field(MISC, IDC_AUTOLOGIN)->checked, 1);
    EXPECT_EQ(field(MISC, IDC_SCREENSAVER)->checked, 1);
    EXPECT_STREQ(field(MISC, IDC_NICKNAME)->text, "kumi");
    EXPECT_STREQ(field(MISC, IDC_LONGITUDE_DEGREES)->text, "-9999");
    EXPECT_STREQ(field(MISC, IDC_LATITUDE)->text, "-35681300"); // the hidden field is state
    EXPECT_EQ(config_page_field(page, IDC_HOST), nullptr);
    // In table order, so the apply walks the same order.
    for (int i = 1; i < page->field_count; i++)
        EXPECT_LT(page->fields[i - 1].entry, page->fields[i].entry);
}

TEST_F(ConfigSheetTest, SetPageFieldReachesOnlyCreatedPagesOfAnOpenSheet)
{
    show(NETWORKING);
    config_sheet_set_page_field(sheet, IDC_LONGITUDE, "", 5); // Miscellaneous not created
    // The kind of the control decides which argument counts: the number is written as text into a
    // number field, the string goes into a text field, and a check box takes the number as its
    // state.
    config_sheet_set_page_field(sheet, IDC_PORT, "", 8080);
    config_sheet_set_page_field(sheet, IDC_HOST, "example.net", 0);
    config_sheet_set_page_field(sheet, 4242, "", 1); // no such control
    EXPECT_STREQ(field(NETWORKING, IDC_PORT)->text, "8080");
    EXPECT_STREQ(field(NETWORKING, IDC_HOST)->text, "example.net");
    show(MISC);
    // The 5 sent before this page existed was dropped, not kept for later: on creation the page
    // reads the table, which still holds the unset value.
    EXPECT_STREQ(field(MISC, IDC_LONGITUDE)->text, "-9999");
    config_sheet_set_page_field(sheet, IDC_AUTOLOGIN, "", 0);
    EXPECT_EQ(field(MISC, IDC_AUTOLOGIN)->checked, 0);

    // A click after the sheet closed fills nothing and stores nothing.
    config_sheet_cancel(sheet);
    config_sheet_fetch_in();
    config_sheet_coordinate_picked(1, 1.0f, 2.0f);
    EXPECT_EQ(number("longitude"), SETTING_UNSET_COORDINATE);
}

TEST_F(ConfigSheetTest, ReopenedSheetStartsWithAnEmptyPageList)
{
    show(MISC);
    show(APPEARANCE);
    ok();
    config_sheet_begin(sheet);
    EXPECT_EQ(sheet->page_count, 0);
    show(NETWORKING);
    ok(); // only Networking applies now: no coordinate message
    // The boxes are not cleared between the two confirmations. The single message comes from the
    // first one, where the Miscellaneous page was still in the list; the second must add none.
    EXPECT_TRUE(boxes.size() == 1 && boxes[0] == "invalid coordinate");
}

TEST(ConfigNumberField, StandardConversion)
{
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit. "- 3" gives 0 because the sign must touch its digits. Values beyond 32 bits
    // stop at the nearest limit instead of wrapping.
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"2147483647", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(config_number_from_text(c.text), c.value) << '"' << c.text << '"';
}

// Every setting with a control shows on exactly one page, and every field control of the pages
// shows a setting of the same kind, so nothing on a page is drawn without being stored.
TEST(ConfigPageTables, ControlsAndSettingsMatch)
{
    settings_reset_defaults();
    const SettingEntry *table = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        if (table[i].control_id == SETTING_NO_CONTROL) continue;
        // Counts the pages that have the control: 0 would make the setting impossible to edit, and
        // 2 would let one page overwrite what the other stored.
        int pages = 0;
        for (const ConfigPage &p : config_pages)
            pages += config_page_control(p.id, table[i].control_id) != nullptr;
        EXPECT_EQ(pages, 1) << table[i].name;
    }
    for (const ConfigPage &p : config_pages) {
        const PageControlTable *t = config_page_controls(p.id);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < t->count; i++) {
            const PageControl &c = t->controls[i];
            // Controls of other kinds hold no value, so they need no setting behind them.
            if (c.kind != PAGE_CHECK_BOX && c.kind != PAGE_TEXT_FIELD &&
                c.kind != PAGE_NUMBER_FIELD && c.kind != PAGE_HIDDEN_FIELD)
                continue;
            int entry = settings_find_by_control(c.id);
            // Has to end the test on failure, because a negative entry would index before the
            // start of the table below.
            ASSERT_GE(entry, 0) << c.id;
            SettingControlKind kind = table[entry].control_kind;
            // Hidden fields pair with number settings just as visible number fields do, since they
            // carry the coordinate in millionths.
            EXPECT_TRUE((c.kind == PAGE_CHECK_BOX && kind == CONTROL_CHECK_BOX) ||
                        (c.kind == PAGE_TEXT_FIELD && kind == CONTROL_TEXT_FIELD) ||
                        ((c.kind == PAGE_NUMBER_FIELD || c.kind == PAGE_HIDDEN_FIELD) &&
                         kind == CONTROL_NUMBER_FIELD))
                << c.id;
        }
    }
    // The coordinate displays cannot be typed into; the hidden fields are not drawn at all.
    for (int id : {IDC_LONGITUDE_DEGREES, IDC_LONGITUDE_MINUTES, IDC_LONGITUDE_SECONDS,
                   IDC_LATITUDE_DEGREES, IDC_LATITUDE_MINUTES, IDC_LATITUDE_SECONDS})
        EXPECT_TRUE(config_page_control(IDD_PAGE_MISCELLANEOUS, id)->flags & PAGE_READ_ONLY) << id;
    EXPECT_EQ(config_page_control(IDD_PAGE_MISCELLANEOUS, IDC_LONGITUDE)->kind, PAGE_HIDDEN_FIELD);
    EXPECT_EQ(config_page_control(IDD_PAGE_MISCELLANEOUS, IDC_LATITUDE)->kind, PAGE_HIDDEN_FIELD);
    // The version dialog is not a page of the sheet, so the lookup must answer null for it.
    EXPECT_EQ(config_page_controls(IDD_VERSION), nullptr);
}

} // namespace

// The nickname's limit is in bytes: 32 of them fit, one more (here a two-byte letter at the
// end) is refused with a message and keeps the old nickname, so no login can end silently.
// A nickname refused (empty, or too long from an old settings file) says why and keeps its old
// value, but the coordinate just fetched is stored with the rest of the page.
TEST_F(ConfigSheetTest, RefusedNicknameKeepsTheOtherFields)
{
    const struct {
        const char *loaded, *typed, *box, *kept;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123456789", nullptr, CONFIG_NICKNAME_MESSAGE,
         "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"taro", "", CONFIG_NICKNAME_EMPTY_MESSAGE, "taro"},
        {"", nullptr, CONFIG_NICKNAME_EMPTY_MESSAGE, ""},
    };
    for (const auto &c : cases) {
        settings_reset_defaults();
        setting_set_text(Setting::nickname, c.loaded);
        boxes.clear();
        config_sheet_begin(sheet);
        show(MISC);
        if (c.typed) type(MISC, IDC_NICKNAME, c.typed);
        config_sheet_fetch_in();
        config_sheet_coordinate_picked(1, 139.7667f, 35.6813f);
        ok();
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.loaded;
        EXPECT_STREQ(setting_text(Setting::nickname), c.kept);
        EXPECT_NEAR(number("longitude"), 139766700, 10) << c.loaded;
        EXPECT_NEAR(number("latitude"), 35681300, 10) << c.loaded;
        EXPECT_EQ(number("longitude1"), 139) << c.loaded;
        EXPECT_EQ(sheet->open, 0);
    }
}

TEST_F(ConfigSheetTest, NicknameOverThirtyTwoBytesIsRefusedWithAMessage)
{
    const struct {
        const char *typed;
        bool stored;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz012345", true},         // 32 bytes
        {"abcdefghijklmnopqrstuvwxyz01234\xC3\xA9", false}, // 31 + 2 bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},     // 3 characters, 9 bytes
        {"abcdefghijklmnopqrstuvwxyz0123456", false},       // 33 bytes
    };
    for (const auto &c : cases) {
        settings_reset_defaults();
        setting_set_text(Setting::nickname, "old");
        boxes.clear();
        config_sheet_begin(sheet);
        show(MISC);
        type(MISC, IDC_NICKNAME, c.typed);
        ok();
        EXPECT_STREQ(setting_text(Setting::nickname), c.stored ? c.typed : "old") << c.typed;
        // The page goes on to the coordinate, never fetched here, whatever the nickname.
        std::vector<std::string> expected = {"invalid coordinate"};
        if (!c.stored) expected.insert(expected.begin(), CONFIG_NICKNAME_MESSAGE);
        EXPECT_EQ(boxes, expected) << c.typed;
    }
}

struct TempFolderForCities {
    TempFolder folder{"cities"};
    std::string file(const std::string &text)
    {
        std::string path = folder.path() + "/cities.txt";
        FILE *f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
};

// A city can be typed instead of clicked: the file's cities by part of their name, any case,
// those starting with it first; comments and broken lines are no cities.
TEST(CitySearch, FindsByPartOfTheNameStartsFirst)
{
    TempFolderForCities folder;
    ASSERT_EQ(city_list_load(
                  folder
                      .file("# a comment=1,2\nTokyo=139691700,35689500\nKyoto=135768000,35011600\n"
                            "broken line\nToronto=-79383200,43653200\nFar=200000000,0\n")
                      .c_str()),
              3);
    const City *found[5];
    ASSERT_EQ(city_search("to", found, 5), 3);
    EXPECT_STREQ(found[0]->name, "Tokyo");
    EXPECT_STREQ(found[1]->name, "Toronto");
    EXPECT_STREQ(found[2]->name, "Kyoto"); // contains "to", does not start with it
    EXPECT_EQ(found[0]->longitude, 139691700);
    EXPECT_EQ(city_search("KYO", found, 5), 2);
    EXPECT_EQ(city_search("", found, 5), 0);
    EXPECT_EQ(city_search("to", found, 1), 1);
    EXPECT_EQ(city_list_load("/nonexistent/cities.txt"), 0);
    EXPECT_EQ(city_search("to", found, 5), 0);
}

TEST(CitySearch, PlacesShowTheirHemispheres)
{
    const struct {
        float degrees;
        int latitude;
        const char *shown;
    } cases[] = {{35.6813f, 1,
                  "35\xC2\xB0"
                  "40'52\" N"},
                 {-0.5f, 1,
                  "0\xC2\xB0"
                  "30'0\" S"}, // the sign below 1 degree survives
                 {139.7667f, 0,
                  "139\xC2\xB0"
                  "46'0\" E"},
                 {-79.3832f, 0,
                  "79\xC2\xB0"
                  "22'59\" W"}};
    for (const auto &c : cases) {
        char out[48];
        coordinate_with_hemisphere(c.degrees, c.latitude, out, (int)sizeof out);
        EXPECT_STREQ(out, c.shown) << c.degrees;
    }
}
