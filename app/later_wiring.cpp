// The shell's side of the client: its hooks (message box, sheet, menu, title) and the calls
// of the phases and commands into the session and the message dialogs.
#include "later_wiring.h"

#include "application.h"
#include "commands.h"
#include "main_window.h"
#include "menu_state.h"
#include "message_box.h"
#include "shell_ui.h"

#include "client/client_hooks.h"
#include "client/message_dialogs.h"
#include "client/message_dialogs_ui.h"
#include "client/session.h"
#include "resources/resource_ids.h"
#include "scene/user_point.h"

namespace
{

void plain_message_box(const char *text)
{
    // The 0 sets this apart from the failure box of the Initialise steps, which passes 1.
    message_box_show(text, 0);
}

void open_config_sheet()
{
    // Only raises a flag, so the caller gets control back before any sheet is shown.
    application()->config_sheet_open = 1; // already open: stays the one sheet
}

void set_window_title(const char *title)
{
    main_window_set_title(title);
}

void gray_incoming()
{
    // Passes enabled = 0, which menu_enable_item turns into grayed = 1 on the process menu.
    menu_enable_item(IDM_INCOMING, 0);
}

} // namespace

int wiring_message_dialogs_create()
{
    // Static storage keeps the table alive after this function returns.
    static const ClientHooks hooks = {plain_message_box, open_config_sheet, command_refresh_menu,
                                      set_window_title, gray_incoming};
    client_hooks_install(&hooks);
    // On failure the draw function is never registered, so no window is added for dialogs that
    // were not created; the hooks stay installed.
    if (!message_dialogs_create()) return 0;
    shell_ui_add_window(message_dialogs_draw);
    return 1;
}

int wiring_start_network()
{
    return session_start_network();
}

void wiring_login_request()
{
    session_login_request();
}

void wiring_logout()
{
    session_logout();
}

int wiring_login_longitude()
{
    // Uses the same not-logged-in mark, -9999, that menu_state_refresh tests for.
    return session_login_longitude();
}

void wiring_session_tick()
{
    session_tick();
}

const char *wiring_session_state_name()
{
    return session_state_display_name();
}

int wiring_user_count()
{
    return session_user_count();
}

void wiring_refresh_window_title()
{
    session_refresh_title();
}

void wiring_incoming_command()
{
    incoming_command();
}

void wiring_announce()
{
    announce_command();
}

void wiring_open_send_dialog(SceneObject *marker)
{
    // A marker without user data yields null, and then no dialog opens.
    if (const UserPoint *u = user_point_data(marker)) open_send_dialog(u->user_id);
}
