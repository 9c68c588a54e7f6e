/*
 * Keeps one private connection to the system bus and turns its sleep signals into a yes or no
 * answer. Start connects and subscribes, poll drains what has arrived, and stop drops the
 * connection. All three share the pointer bus: while it is null, poll answers 0 and stop does
 * nothing.
 */
#include "app/sleep_watch.h"

#include "base/debug_text.h"

#include <dbus/dbus.h>

namespace
{

DBusConnection *bus = nullptr;

const char *const LOGIN_MANAGER = "org.freedesktop.login1.Manager";
const char *const SLEEP_RULE =
    "type='signal',interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

// PrepareForSleep carries one boolean: true before the suspend, false after the wake-up.
bool announces_suspend(DBusMessage *msg)
{
    if (!dbus_message_is_signal(msg, LOGIN_MANAGER, "PrepareForSleep")) return false;
    dbus_bool_t starting = FALSE;
    DBusError error;
    dbus_error_init(&error);
    bool ok = dbus_message_get_args(msg, &error, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    return ok && starting;
}

} // namespace

int sleep_watch_start()
{
    if (bus) return 1;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        debug_text("sleep watch: no system bus (%s)", error.message ? error.message : "?");
        dbus_error_free(&error);
        return 0;
    }
    // A lost bus must not end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Given an error to fill, this call waits for the bus's reply, so a refused rule is known
    // here.
    dbus_bus_add_match(bus, SLEEP_RULE, &error);
    if (dbus_error_is_set(&error)) {
        debug_text("sleep watch: %s", error.message);
        dbus_error_free(&error);
        sleep_watch_stop();
        return 0;
    }
    return 1;
}

int sleep_watch_poll()
{
    if (!bus) return 0;
    if (!dbus_connection_read_write(bus, 0)) {
        sleep_watch_stop();
        return 0;
    }
    int suspend = 0;
    // The queue is emptied to the end and a later false does not clear the result: true then false
    // in one poll still returns 1.
    while (DBusMessage *msg = dbus_connection_pop_message(bus)) {
        if (announces_suspend(msg)) suspend = 1;
        dbus_message_unref(msg);
    }
    if (suspend) debug_text("sleep watch: suspend announced");
    return suspend;
}

void sleep_watch_stop()
{
    if (!bus) return;
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
}
