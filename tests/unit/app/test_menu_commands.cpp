// Menu state, command dispatch and accelerators of the main window.
#include "app/application.h"
#include "app/commands.h"
#include "app/menu_state.h"
#include "base/settings.h"
#include "base/web_site.h"
#include "resources/accelerators.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Drives the main window's commands without a window: recording hooks take the shell's place, and
// the tests read back menu state, settings and application flags. A command goes through
// command_dispatch, which flips a setting, raises a flag or calls a hook, and the menu afterwards
// reflects the settings and what the login_longitude hook returns. The hooks keep their results in
// the variables below, which SetUp resets before each test. The tests at the end leave the fixture
// and check the label helpers and the menu tables directly.
std::vector<std::string> calls;
// Holds what the login_longitude hook reports. SETTING_UNSET_COORDINATE counts as logged out;
// another value, even the 5 used further down, counts as logged in.
int login_longitude = SETTING_UNSET_COORDINATE;
int unread = 0;
std::string opened;

class Commands : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Settings, application state and menu state are shared by the whole process, so each test
        // must put them back or it would start from the toggles and flags of the one before.
        settings_reset_defaults();
        *application() = Application{};
        calls.clear();
        opened.clear();
        login_longitude = SETTING_UNSET_COORDINATE;
        CommandHooks h = {};
        // The hook raises the quit request itself, so a test can tell an Exit that closed from one
        // that only opened the question.
        h.close_main_window = [] {
            calls.push_back("close");
            application_request_quit();
        };
        h.open_address = [](const char *a) { opened = a; };
        h.reset_viewpoint = [] { calls.push_back("reset"); };
        // The position is set at once, with no server involved, so the menu refresh that follows
        // the hook already sees a login.
        h.login_request = [] {
            calls.push_back("login");
            login_longitude = 139000000;
        };
        h.logout = [] {
            calls.push_back("logout");
            login_longitude = SETTING_UNSET_COORDINATE;
        };
        h.incoming = [] { calls.push_back("incoming"); };
        h.announce = [] { calls.push_back("announce"); };
        h.login_longitude = [] { return login_longitude; };
        h.unread_messages = [] { return unread; };
        unread = 0;
        command_set_hooks(&h);
        // Loading takes the item states from the resource and not from the settings, so check
        // marks are right only after the first refresh or dispatched command.
        menu_state_load(main_menu_state(), IDR_MENU_MAIN);
    }
    const MenuState *menu()
    {
        return main_menu_state();
    }
};

TEST_F(Commands, InitialMenuStatesComeFromTheResource)
{
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGOUT), 1);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_INCOMING), 1);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGIN), 0);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_SEND), 0);
    EXPECT_EQ(menu_item_checked(menu(), IDM_ROTATE), 0); // until the first refresh
    command_refresh_menu();
    EXPECT_EQ(menu_item_checked(menu(), IDM_ROTATE), 1);
    EXPECT_EQ(menu_item_checked(menu(), IDM_WIREFRAME), 0);
    EXPECT_EQ(menu_item_checked(menu(), IDM_VERBOSE), 1);
    EXPECT_EQ(menu_item_checked(menu(), IDM_NOTIFY), 1);
    EXPECT_EQ(menu_item_checked(menu(), IDM_AUTOMOVE_VIEWPOINT), 1);
    EXPECT_EQ(menu_item_checked(menu(), IDM_FINDROUTE), 1);
}

struct ToggleCase {
    int command;
    Setting setting;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ToggleCase. A failing case is then reported by its setting's name.
void PrintTo(const ToggleCase &c, std::ostream *os)
{
    *os << setting_name(c.setting);
}

class Toggles : public Commands, public testing::WithParamInterface<ToggleCase>
{
};

// The starting value is read and not assumed, because the defaults differ: view_rotate starts at 1
// and goes 1, 0, 1, while view_wireframe starts at 0 and goes 0, 1, 0. Setting and check mark must
// agree after each step.
TEST_P(Toggles, FlipTheSettingAndItsCheckMark)
{
    const ToggleCase &t = GetParam();
    int before = setting_number(t.setting);
    command_dispatch(t.command);
    EXPECT_EQ(setting_number(t.setting), before ? 0 : 1);
    EXPECT_EQ(menu_item_checked(menu(), t.command), before ? 0 : 1);
    command_dispatch(t.command);
    EXPECT_EQ(setting_number(t.setting), before ? 1 : 0);
    EXPECT_EQ(menu_item_checked(menu(), t.command), before ? 1 : 0);
    // A value other than 0 or 1 toggles to 0.
    setting_set_number(t.setting, 7);
    command_dispatch(t.command);
    EXPECT_EQ(setting_number(t.setting), 0);
}

// Each entry pairs a menu command with the setting it flips. The test body is generic, so a
// further toggle needs only another pair here.
INSTANTIATE_TEST_SUITE_P(ViewOptions, Toggles,
                         testing::Values(ToggleCase{IDM_WIREFRAME, Setting::view_wireframe},
                                         ToggleCase{IDM_ROTATE, Setting::view_rotate},
                                         ToggleCase{IDM_FINDROUTE, Setting::view_findroute},
                                         ToggleCase{IDM_VERBOSE, Setting::view_verbose},
                                         ToggleCase{IDM_NOTIFY, Setting::view_notify},
                                         ToggleCase{IDM_AUTOMOVE_VIEWPOINT,
                                                    Setting::view_automove_viewpoint},
                                         ToggleCase{IDM_TRAILS, Setting::view_trails},
                                         ToggleCase{IDM_SUNLIGHT, Setting::view_sunlight}));

TEST_F(Commands, LoginGraysLoginAndEnablesLogoutBeforeAnyAnswer)
{
    command_dispatch(IDM_LOGIN);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGIN), 1);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGOUT), 0);
    // F6 while logged in does nothing: the accelerator of a gray item is not translated.
    EXPECT_EQ(command_from_key(VK_F6, 0), 0);
    command_dispatch(IDM_LOGOUT);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGIN), 0);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGOUT), 1);
    EXPECT_EQ(command_from_key(VK_F6, 0), IDM_LOGIN);
    // command_from_key only translates a key into a command and runs nothing, so the F6 lookups
    // above add no entry and just the two dispatches are recorded.
    EXPECT_EQ(calls, (std::vector<std::string>{"login", "logout"}));
}

// A key matches only with precisely the modifiers of its table entry: Ctrl+W gives the command,
// while W alone and Ctrl+Shift+W give 0, the value for no command.
TEST_F(Commands, AcceleratorsNeedTheirExactModifiers)
{
    EXPECT_EQ(command_from_key(VK_RETURN, 0), IDM_AUTOMOVE_VIEWPOINT);
    EXPECT_EQ(command_from_key(VK_W, ACCEL_CONTROL), IDM_WIREFRAME);
    EXPECT_EQ(command_from_key(VK_W, 0), 0);
    EXPECT_EQ(command_from_key(VK_W, ACCEL_CONTROL | ACCEL_SHIFT), 0);
    EXPECT_EQ(command_from_key(VK_F6, ACCEL_ALT), 0);
    EXPECT_EQ(command_from_key(0x41, 0), 0);
}

// The open flags are set, not toggled or counted, so choosing Version a second time leaves its
// flag at 1.
TEST_F(Commands, VersionAndConfigOpenOnce)
{
    command_dispatch(IDM_VERSION);
    EXPECT_EQ(application()->version_dialog_open, 1);
    command_dispatch(IDM_VERSION);
    EXPECT_EQ(application()->version_dialog_open, 1);
    command_dispatch(IDM_CONFIG);
    EXPECT_EQ(application()->config_sheet_open, 1);
}

// Send only raises a flag and the web site goes through open_address, so neither appears in the
// recorded calls. The other commands must show up there in the order they were dispatched.
TEST_F(Commands, OtherCommandsReachTheirHooks)
{
    command_dispatch(IDM_SEND);
    EXPECT_EQ(application()->send_request, 1);
    command_dispatch(IDM_RESET_VIEWPOINT);
    command_dispatch(IDM_INCOMING);
    command_dispatch(IDM_ANNOUNCE);
    command_dispatch(IDM_WEB_SITE);
    EXPECT_EQ(opened, web_site_address());
    EXPECT_FALSE(opened.empty());
    EXPECT_EQ(application()->quit_request, 0);
    command_dispatch(IDM_EXIT);
    EXPECT_EQ(application()->quit_request, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "incoming", "announce", "close"}));
}

// Unread messages make Exit ask first (the shell's question then closes or not); Help > Keys
// opens its window.
TEST_F(Commands, ExitAsksFirstWhileMessagesWaitAndKeysOpensItsWindow)
{
    // With unread messages waiting, Exit raises exit_confirm_open in place of calling the close
    // hook. The empty call list and the quit request still at 0 prove that nothing was closed.
    unread = 2;
    command_dispatch(IDM_EXIT);
    EXPECT_EQ(application()->exit_confirm_open, 1);
    EXPECT_EQ(application()->quit_request, 0);
    EXPECT_TRUE(calls.empty());
    command_dispatch(IDM_KEYS);
    EXPECT_EQ(application()->keys_window_open, 1);
}

// The setting and the login position are changed behind the menu's back, so the check mark and the
// gray state can only come from the refresh that command_dispatch makes even for a number it does
// not know.
TEST_F(Commands, UnknownCommandStillRefreshesTheMenu)
{
    setting_set_number(Setting::view_wireframe, 1);
    login_longitude = 5;
    command_dispatch(9999);
    EXPECT_EQ(menu_item_checked(menu(), IDM_WIREFRAME), 1);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_LOGIN), 1);
    EXPECT_TRUE(calls.empty());
}

// The resource starts this item gray. Enabling it by hand and then refreshing shows that the
// refresh does not recompute its state, unlike that of Login and Logout.
TEST_F(Commands, IncomingIsLeftToItsOwnersByTheRefresh)
{
    menu_enable_item(IDM_INCOMING, 1);
    command_refresh_menu();
    EXPECT_EQ(menu_item_grayed(menu(), IDM_INCOMING), 0);
    menu_enable_item(IDM_INCOMING, 0);
    EXPECT_EQ(menu_item_grayed(menu(), IDM_INCOMING), 1);
}

struct LabelCase {
    const char *label, *text, *shortcut;
};

// A null shortcut in a case means the label has no tab. A single ampersand is dropped, even at the
// very end, and a doubled one gives one literal ampersand.
TEST(MenuLabels, MnemonicsDrawnAsPlainLettersAndShortcutsSplit)
{
    const LabelCase cases[] = {
        {"File(&F)", "File(F)", nullptr},
        {"Login(&L)\tF6", "Login(L)", "F6"},
        {"AutoMove ViewPoint\tEnter", "AutoMove ViewPoint", "Enter"},
        {"Salt && Pepper", "Salt & Pepper", nullptr},
        {"Trailing&", "Trailing", nullptr},
    };
    for (const LabelCase &c : cases) {
        char out[64];
        menu_label_text(c.label, out, sizeof out);
        EXPECT_STREQ(out, c.text);
        const char *shortcut = menu_label_shortcut(c.label);
        if (c.shortcut)
            EXPECT_STREQ(shortcut, c.shortcut);
        else
            EXPECT_EQ(shortcut, nullptr);
    }
    // Five bytes hold four characters and the terminator, so "File(F)" is cut to "File" and still
    // ends properly.
    char small[5];
    menu_label_text("File(&F)", small, sizeof small);
    EXPECT_STREQ(small, "File");
}

TEST(MenuResources, BarOrderAndAnnounceMenu)
{
    // Joins the labels that stand on the bar itself, using depth to pass over the contents of
    // popups. It reads the table without a null check, so it must be given a known id.
    auto bar = [](int id) {
        std::string s;
        const MenuResource *m = menu_resource(id);
        for (int i = 0, depth = 0; i < m->count; i++) {
            const MenuItem &it = m->items[i];
            if (depth == 0 && (it.kind == MENU_POPUP || it.kind == MENU_BAR_COMMAND)) {
                char text[64];
                menu_label_text(it.label, text, sizeof text);
                s += s.empty() ? "" : " ";
                s += text;
            }
            // The depth changes only after the label test: a bar popup is met at depth 0 and
            // recorded, then its items are seen at depth 1 and skipped until MENU_POPUP_END.
            // Counting first would lose each popup's own label.
            if (it.kind == MENU_POPUP) depth++;
            if (it.kind == MENU_POPUP_END) depth--;
        }
        return s;
    };
    EXPECT_EQ(bar(IDR_MENU_MAIN), "File(F) View(V) Incoming(I) Send(S) Help(H)");
    EXPECT_EQ(bar(IDR_MENU_ANNOUNCE), "File(F) View(V) Incoming(I) Send(S) Help(H) Announce(A)");
    EXPECT_EQ(menu_resource(103), nullptr);
}

} // namespace
