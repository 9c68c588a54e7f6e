/*
 * Turns a command id into a changed setting, a flag in the shared Application state or a call
 * through the installed hooks. Windows are only asked for here, by setting their flags.
 * command_from_key translates a key into an id and runs nothing; command_dispatch does the work
 * and then refreshes the menu state.
 */
#include "app/commands.h"

#include "app/application.h"
#include "app/menu_state.h"
#include "base/debug_text.h"
#include "base/settings.h"
#include "base/web_site.h"
#include "resources/accelerators.h"
#include "resources/menus.h"
#include "resources/resource_ids.h"

#include <optional>

namespace
{

CommandHooks hooks;

void toggle(Setting setting)
{
    // Any non-zero value counts as on and becomes 0.
    setting_set_number(setting, setting_number(setting) ? 0 : 1);
}

void call(void (*hook)())
{
    if (hook) hook();
}

void open_version()
{
    // Modeless and at most once: a second Version command leaves the open dialog alone.
    if (!application()->version_dialog_open) debug_text("version dialog: open");
    application()->version_dialog_open = 1;
}

void open_config()
{
    application()->config_sheet_open = 1;
}

// Unread messages are not lost by a slip of the hand: Exit asks first.
void exit_command()
{
    // With no hook or no unread messages, Exit goes straight to closing the window.
    if (hooks.unread_messages && hooks.unread_messages() > 0) {
        debug_text("exit: asks first");
        application()->exit_confirm_open = 1;
        return;
    }
    call(hooks.close_main_window);
}

void open_web_site()
{
    if (hooks.open_address) hooks.open_address(web_site_address());
}

} // namespace

void command_set_hooks(const CommandHooks *h)
{
    // The table is copied, so the caller's struct need not outlive this call.
    hooks = *h;
}

void command_refresh_menu()
{
    int longitude = hooks.login_longitude ? hooks.login_longitude() : SETTING_UNSET_COORDINATE;
    menu_state_refresh(main_menu_state(), longitude);
}

void command_dispatch(int id)
{
    // The View items that turn a setting on and off are named by the menu alone.
    if (std::optional<Setting> setting = menu_item_toggles(id)) toggle(*setting);
    // A toggled id passes through the switch as well; without a case of its own it ends at
    // default.
    switch (id) {
    case IDM_VERSION: open_version(); break;
    case IDM_LOGIN: call(hooks.login_request); break;
    case IDM_LOGOUT: call(hooks.logout); break;
    case IDM_EXIT: exit_command(); break;
    case IDM_CONFIG: open_config(); break;
    case IDM_WEB_SITE: open_web_site(); break;
    case IDM_RESET_VIEWPOINT: call(hooks.reset_viewpoint); break;
    case IDM_INCOMING: call(hooks.incoming); break;
    case IDM_SEND: application()->send_request = 1; break;
    case IDM_ANNOUNCE: call(hooks.announce); break;
    case IDM_KEYS: application()->keys_window_open = 1; break;
    case IDM_PEOPLE: call(hooks.toggle_people); break;
    default: break;
    }
    // Comes last so that the menu reflects a setting or login state changed above.
    command_refresh_menu();
}

int command_from_key(int virtual_key, unsigned modifiers)
{
    const AcceleratorTable *table = accelerator_table(IDR_ACCELERATORS);
    int command = table ? accelerator_lookup(table, virtual_key, modifiers) : 0;
    // Judged by the menu state as last refreshed. A gray item's key gives 0, just like a key with
    // no command.
    if (command != 0 && menu_item_grayed(main_menu_state(), command)) return 0;
    return command;
}
