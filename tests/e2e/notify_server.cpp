// A notification server of our own for the notification test: it owns
// org.freedesktop.Notifications on the (private) session bus, writes one line per Notify call
// into the record file ("app<TAB>icon<TAB>summary<TAB>body<TAB>actions<TAB>desktop-entry"),
// answers with ids 1, 2, ..., and on SIGUSR1 clicks the newest notification (ActionInvoked
// with "default" to the caller), as a user would. Ends on SIGTERM.
// Usage: notify_server RECORD_FILE
#include <dbus/dbus.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace
{

const char *const SERVICE = "org.freedesktop.Notifications";
const char *const PATH = "/org/freedesktop/Notifications";
volatile sig_atomic_t click_asked = 0;
volatile sig_atomic_t end_asked = 0;
dbus_uint32_t last_id = 0;
std::string last_sender;
FILE *record = nullptr;

void on_usr1(int)
{
    click_asked = 1;
}

void on_term(int)
{
    end_asked = 1;
}

std::string read_strings(DBusMessageIter *it)
{
    std::string out;
    DBusMessageIter list;
    dbus_message_iter_recurse(it, &list);
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
        const char *s = nullptr;
        dbus_message_iter_get_basic(&list, &s);
        out += out.empty() ? s : std::string(",") + s;
        dbus_message_iter_next(&list);
    }
    return out;
}

std::string desktop_entry(DBusMessageIter *it)
{
    DBusMessageIter hints, entry, value;
    dbus_message_iter_recurse(it, &hints);
    while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&hints, &entry);
        const char *key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        if (std::string(key) == "desktop-entry" &&
            dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
            const char *s = nullptr;
            dbus_message_iter_get_basic(&value, &s);
            return s;
        }
        dbus_message_iter_next(&hints);
    }
    return "";
}

void on_notify(DBusConnection *c, DBusMessage *m)
{
    DBusMessageIter it;
    dbus_message_iter_init(m, &it);
    const char *app = "", *icon = "", *summary = "", *body = "";
    dbus_uint32_t replaces = 0;
    dbus_message_iter_get_basic(&it, &app);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &replaces);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &icon);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &summary);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &body);
    dbus_message_iter_next(&it);
    std::string actions = read_strings(&it);
    dbus_message_iter_next(&it);
    std::string entry = desktop_entry(&it);
    fprintf(record, "%s\t%s\t%s\t%s\t%s\t%s\n", app, icon, summary, body, actions.c_str(),
            entry.c_str());
    fflush(record);
    last_id++;
    last_sender = dbus_message_get_sender(m);
    DBusMessage *reply = dbus_message_new_method_return(m);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &last_id, DBUS_TYPE_INVALID);
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
}

void on_capabilities(DBusConnection *c, DBusMessage *m)
{
    DBusMessage *reply = dbus_message_new_method_return(m);
    const char *caps[] = {"body", "actions"};
    const char **p = caps;
    dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &p, 2, DBUS_TYPE_INVALID);
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
}

DBusHandlerResult on_message(DBusConnection *c, DBusMessage *m, void *)
{
    if (dbus_message_is_method_call(m, SERVICE, "Notify")) {
        on_notify(c, m);
    } else if (dbus_message_is_method_call(m, SERVICE, "GetCapabilities")) {
        on_capabilities(c, m);
    } else {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

void click(DBusConnection *c)
{
    DBusMessage *s = dbus_message_new_signal(PATH, SERVICE, "ActionInvoked");
    const char *action = "default";
    dbus_message_append_args(s, DBUS_TYPE_UINT32, &last_id, DBUS_TYPE_STRING, &action,
                             DBUS_TYPE_INVALID);
    dbus_message_set_destination(s, last_sender.c_str());
    dbus_connection_send(c, s, nullptr);
    dbus_message_unref(s);
    dbus_connection_flush(c);
    fprintf(stderr, "notify_server: clicked %u\n", (unsigned)last_id);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    record = fopen(argv[1], "a");
    if (!record) return 1;
    signal(SIGUSR1, on_usr1);
    signal(SIGTERM, on_term);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *c = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!c) {
        fprintf(stderr, "notify_server: %s\n", error.message);
        return 1;
    }
    if (dbus_bus_request_name(c, SERVICE, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        fprintf(stderr, "notify_server: the name is taken\n");
        return 1;
    }
    dbus_connection_add_filter(c, on_message, nullptr, nullptr);
    fprintf(stderr, "notify_server: ready\n");
    while (!end_asked && dbus_connection_read_write_dispatch(c, 50)) {
        if (click_asked && last_id != 0) click(c);
        click_asked = 0;
    }
    fclose(record);
    return 0;
}
