/*
 * Keeps one table of callbacks supplied by the application shell and passes client requests on to
 * its members. A request whose member is null is dropped, and the two mode queries then answer 0,
 * so callers need no check of their own.
 */
#include "client/client_hooks.h"

namespace
{

ClientHooks hooks;

} // namespace

void client_hooks_install(const ClientHooks *h)
{
    // Null empties the table, which returns the client to its state before the first install.
    hooks = h ? *h : ClientHooks{};
}

void client_message_box(const char *text)
{
    if (hooks.message_box) hooks.message_box(text);
}

void client_open_config_sheet()
{
    if (hooks.open_config_sheet) hooks.open_config_sheet();
}

void client_refresh_menu()
{
    if (hooks.refresh_menu) hooks.refresh_menu();
}

void client_set_window_title(const char *title)
{
    if (hooks.set_window_title) hooks.set_window_title(title);
}

void client_incoming_menu_gray()
{
    if (hooks.incoming_menu_gray) hooks.incoming_menu_gray();
}

void client_incoming_menu_enable()
{
    if (hooks.incoming_menu_enable) hooks.incoming_menu_enable();
}

int client_application_mode()
{
    return hooks.application_mode ? hooks.application_mode() : 0;
}

int client_saver_mode()
{
    return hooks.saver_mode ? hooks.saver_mode() : 0;
}

void client_message_landed(const char *nickname, const char *text)
{
    if (hooks.message_landed) hooks.message_landed(nickname, text);
}
