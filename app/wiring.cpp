/*
 * Connects the lower layers to the shell through tables of function pointers. The small functions
 * in the unnamed namespace adapt shell calls to the signatures the hooks expect, or read the
 * application's state afresh at each call. wiring_install hands the tables over and adds the
 * dialog windows to the shell's drawing. The hooks can therefore follow a run mode or setting that
 * changes later without being installed again.
 */
#include "app/wiring.h"

#include "app/application.h"
#include "app/commands.h"
#include "app/config_pages.h"
#include "app/main_window.h"
#include "app/menu_state.h"
#include "app/message_box.h"
#include "app/notifications.h"
#include "app/open_address.h"
#include "app/saver_options.h"
#include "app/shell_ui.h"

#include "base/debug_text.h"
#include "base/settings.h"
#include "base/settings_file.h"
#include "client/client_hooks.h"
#include "client/incoming_queue.h"
#include "client/message_arrival.h"
#include "client/message_dialogs.h"
#include "client/message_dialogs_ui.h"
#include "client/people_window.h"
#include "client/people_window_ui.h"
#include "client/session.h"
#include "client/session_tls.h"
#include "client/tls_trust_dialog_ui.h"
#include "resources/resource_ids.h"
#include "scene/camera.h"
#include "scene/device_states.h"
#include "scene/marker_hooks.h"
#include "scene/message_flight.h"
#include "scene/picking.h"
#include "scene/render_device.h"

#include <cstdio>
#include <cstring>

namespace
{

// One message box for the client, the configuration sheet and the web address failure; it supplies
// the second argument their hook has no room for.
void plain_message_box(const char *text)
{
    message_box_show(text, 0);
}

// Only raises a flag in the application's state, so asking twice has the same effect as asking
// once.
void open_config_sheet()
{
    if (run_mode_is_saver(application()->run_mode)) {
        debug_text("sheet: not opened by the saver");
        return;
    }
    application()->config_sheet_open = 1; // already open: stays the one sheet
}

void gray_incoming()
{
    menu_enable_item(IDM_INCOMING, 0);
}

void incoming_menu_enable()
{
    menu_enable_item(IDM_INCOMING, 1);
}

// True for RUN_APPLICATION alone. It is not the opposite of saver_mode: a run mode that is neither
// gets 0 from both.
int application_mode()
{
    return application()->run_mode == RUN_APPLICATION;
}

int saver_mode()
{
    return run_mode_is_saver(application()->run_mode);
}

// Called by the client through its hook when a message has arrived. The run mode, the user's
// setting and the window's focus together decide whether a desktop notification is sent.
void message_landed(const char *nickname, const char *text)
{
    int focused = main_window_focused();
    if (!notification_wanted(application()->run_mode, setting_number(Setting::view_notify),
                             focused)) {
        // The reason given is focus whenever the window has it, even if the setting is off too.
        debug_text("notify: none (%s)", focused ? "focused" : "off or saver");
        return;
    }
    NotificationText n;
    notification_format(nickname, text, &n);
    notification_send(&n);
}

int send_request_waiting()
{
    return application()->send_request;
}

void reset_viewpoint()
{
    camera_reset(camera_state());
}

// Without a program to open it the user learns where the manual is instead of nothing.
void open_web_site(const char *address)
{
    if (open_address(address)) return;
    const char *shown = strncmp(address, "file://", 7) == 0 ? address + 7 : address;
    char text[600];
    // A very long address is cut to fit the buffer; the text still ends properly.
    snprintf(text, sizeof text,
             "No program to open web pages was found (xdg-open). The manual is at\n%s", shown);
    plain_message_box(text);
}

// The count is the length of the incoming queue itself, so there is no second counter to keep in
// step.
int unread_messages()
{
    return incoming_length();
}

void announce()
{
    announce_command();
}

// The callback is set before the picker is created, so a picked coordinate has somewhere to go
// from the start. The result of the creation is passed on to the sheet.
int start_picker()
{
    coordinate_picker_set_callback(config_sheet_coordinate_picked);
    return coordinate_picker_create(CONFIG_PICKER_COLOUR, CONFIG_PICKER_COLOUR,
                                    CONFIG_PICKER_COLOUR);
}

// The order matters: the saver's options are taken off the settings first, so that the file gets
// the user's own values, and are put back once it is written.
void save_settings()
{
    saver_options_restore();
    settings_write(settings_default_path());
    saver_options_reapply();
}

// Only a window can ask; the headless and saver modes refuse an unknown certificate.
int trust_can_be_asked()
{
    return application()->run_mode == RUN_APPLICATION;
}

void install_commands()
{
    // A hook that is not named in such a table is null, so a new member of CommandHooks needs an
    // entry here to do anything.
    const CommandHooks hooks = {.close_main_window = main_window_close,
                                .open_address = open_web_site,
                                .reset_viewpoint = reset_viewpoint,
                                .login_request = session_login_request,
                                .logout = session_logout,
                                .incoming = incoming_command,
                                .announce = announce,
                                .login_longitude = session_login_longitude,
                                .unread_messages = unread_messages,
                                .toggle_people = people_window_toggle};
    command_set_hooks(&hooks);
}

} // namespace

// wiring_install calls this too, so the sheet has the same hooks in both ways of starting.
void wiring_install_config_sheet()
{
    const ConfigSheetHooks hooks = {.message_box = plain_message_box,
                                    .start_picker = start_picker,
                                    .stop_picker = coordinate_picker_cancel};
    config_sheet_set_hooks(&hooks);
}

void wiring_install()
{
    render_device_add_hook(scene_device_states);
    const MarkerHooks markers = {.send_request = send_request_waiting};
    marker_hooks_install(&markers);
    // Static, so the table outlives this call and a pointer to it stays valid.
    static const ClientHooks client = {.message_box = plain_message_box,
                                       .open_config_sheet = open_config_sheet,
                                       .refresh_menu = command_refresh_menu,
                                       .set_window_title = main_window_set_title,
                                       .incoming_menu_gray = gray_incoming,
                                       .incoming_menu_enable = incoming_menu_enable,
                                       .application_mode = application_mode,
                                       .saver_mode = saver_mode,
                                       .message_landed = message_landed};
    client_hooks_install(&client);
    // Joins two layers that do not call each other directly: the scene reports the end of a
    // message's flight, and the client's function takes it from there.
    message_flight_set_arrival(message_flight_arrived);
    install_commands();
    wiring_install_config_sheet();
    shell_ui_add_window(message_dialogs_draw);
    shell_ui_add_window(people_window_draw);
    shell_ui_add_window(conversations_window_draw);
    // The people window and, below, the message dialogs ask the same shell function whether Escape
    // closes them, so they follow one rule.
    people_window_set_escape_check(shell_ui_escape_closes);
    // The TLS session gets both what it needs to keep a decision, by saving the settings, and a
    // way to learn whether the user can be asked at all.
    const SessionTlsHooks tls = {.save_settings = save_settings, .can_ask = trust_can_be_asked};
    session_tls_set_hooks(&tls);
    shell_ui_add_window(tls_trust_dialog_draw);
    message_dialogs_set_escape_check(shell_ui_escape_closes);
}
