// The session-bus side of the notifications, on a private connection of its own. Notify is
// sent without waiting for its reply: the reply (the notification's id) is picked up by a later
// read, and ActionInvoked signals count as clicks only for the ids we were given.
#include "app/notifications.h"

#include "base/debug_text.h"

#include <dbus/dbus.h>

namespace
{

const char *const SERVICE = "org.freedesktop.Notifications";
const char *const PATH = "/org/freedesktop/Notifications";
const char *const ACTION_RULE =
    "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'";
constexpr int KEPT = 16; // notifications whose click still counts, newest kept
constexpr int SEND_TIMEOUT_MS = 5000;

DBusConnection *bus = nullptr;
// A non-null slot owns one reference to a call whose reply has not been collected yet.
DBusPendingCall *pending[KEPT];
// A ring of notification ids in which 0 marks a place not filled yet.
dbus_uint32_t ours[KEPT];
int next_our = 0;
int clicks = 0;

void remember(dbus_uint32_t id)
{
    ours[next_our] = id;
    // Wraps to the oldest entry: after slot 15 comes slot 0, so a seventeenth id replaces the
    // first.
    next_our = (next_our + 1) % KEPT;
}

bool is_ours(dbus_uint32_t id)
{
    for (dbus_uint32_t o : ours)
        if (o != 0 && o == id) return true;
    return false;
}

DBusHandlerResult on_signal(DBusConnection *, DBusMessage *msg, void *)
{
    // Other messages are left to libdbus and its further handlers.
    if (!dbus_message_is_signal(msg, SERVICE, "ActionInvoked"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_uint32_t id = 0;
    const char *action = nullptr;
    DBusError error;
    dbus_error_init(&error);
    // The action string belongs to msg and must not be freed here. The signal reaches every
    // listener on the bus, so clicks on other programs' notifications arrive too and is_ours drops
    // them.
    if (dbus_message_get_args(msg, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                              DBUS_TYPE_INVALID) &&
        is_ours(id)) {
        debug_text("notify: %u clicked (%s)", (unsigned)id, action);
        clicks++;
    }
    dbus_error_free(&error);
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool join()
{
    // After a failed join bus stays null, so the next send tries again.
    if (bus) return true;
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        debug_text("notify: no session bus (%s)", error.message ? error.message : "?");
        dbus_error_free(&error);
        return false;
    }
    // libdbus ends the whole process by default when a bus connection drops; here the loss must
    // only end the notifications.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // With a null error the rule is sent without waiting for the bus to answer.
    dbus_bus_add_match(bus, ACTION_RULE, nullptr);
    dbus_connection_add_filter(bus, on_signal, nullptr, nullptr);
    return true;
}

void append_hints(DBusMessageIter *args)
{
    // The hints are an array of string-to-variant entries. Each container must be closed in the
    // reverse order of opening before its parent is used again.
    DBusMessageIter hints, entry, value;
    const char *key = "desktop-entry", *desktop = "parvela";
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
    dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &desktop);
    dbus_message_iter_close_container(&entry, &value);
    dbus_message_iter_close_container(&hints, &entry);
    dbus_message_iter_close_container(args, &hints);
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
DBusMessage *notify_message(const NotificationText *n)
{
    DBusMessage *msg = dbus_message_new_method_call(SERVICE, PATH, SERVICE, "Notify");
    if (!msg) return nullptr;
    // append_basic takes the address of a value, also for strings, so each argument needs a
    // variable of its own.
    const char *app = "Parvela", *icon = "parvela", *summary = n->summary, *body = n->body;
    // Actions go in pairs of key and label; "default" is the key reported when the notification
    // itself is clicked.
    const char *actions[] = {"default", "Open"};
    // Zero replaces no earlier notification, and the timeout of -1 leaves the expiry to the
    // server.
    dbus_uint32_t replaces = 0;
    dbus_int32_t timeout = -1;
    DBusMessageIter args, list;
    dbus_message_iter_init_append(msg, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
    for (const char *a : actions)
        dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &a);
    dbus_message_iter_close_container(&args, &list);
    append_hints(&args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    return msg;
}

// The ids of answered Notify calls.
void collect_replies()
{
    // Taken by reference, so that clearing p below frees the slot for a later send.
    for (DBusPendingCall *&p : pending) {
        if (!p || !dbus_pending_call_get_completed(p)) continue;
        DBusMessage *reply = dbus_pending_call_steal_reply(p);
        dbus_uint32_t id = 0;
        // An error reply, including the one libdbus makes up after the timeout, carries no leading
        // uint32, so no id is remembered for it.
        if (reply &&
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
            remember(id);
        if (reply) dbus_message_unref(reply);
        dbus_pending_call_unref(p);
        p = nullptr;
    }
}

} // namespace

int notification_send(const NotificationText *n)
{
    if (!join()) return 0;
    DBusMessage *msg = notify_message(n);
    if (!msg) return 0;
    DBusPendingCall *call = nullptr;
    // The send can report success and still leave call null when the connection is already closed,
    // so both are tested.
    int sent = dbus_connection_send_with_reply(bus, msg, &call, SEND_TIMEOUT_MS) && call;
    // The connection holds its own reference to a queued message.
    dbus_message_unref(msg);
    if (!sent) return 0;
    for (DBusPendingCall *&p : pending) {
        if (p) continue;
        p = call;
        call = nullptr;
        break;
    }
    if (call) dbus_pending_call_unref(call); // every slot waits: this one's click is not followed
    // Writes the queue out now, since otherwise it would wait for the next read or write on the
    // connection.
    dbus_connection_flush(bus);
    debug_text("notify: sent \"%s\"", n->summary);
    return 1;
}

int notification_clicks()
{
    if (!bus) return 0;
    // A timeout of 0 returns at once; false means the connection is lost. Stopping clears bus, so
    // a later send can join anew.
    if (!dbus_connection_read_write(bus, 0)) {
        notification_stop();
        return 0;
    }
    // Each call handles one queued message. This is where on_signal runs and where pending calls
    // become completed, so it has to come before collect_replies.
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    collect_replies();
    int n = clicks;
    // Reset on reading, so that a click is reported once.
    clicks = 0;
    return n;
}

void notification_stop()
{
    if (!bus) return;
    for (DBusPendingCall *&p : pending) {
        if (p) dbus_pending_call_unref(p);
        p = nullptr;
    }
    // A private connection must be closed before its last reference goes; the pending calls are
    // released ahead of it.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
}
