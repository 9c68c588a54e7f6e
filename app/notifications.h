// notifications: a desktop notification (org.freedesktop.Notifications on the session bus) for
// each message that lands while the window has no focus, unless the View item turned them off;
// the saver never raises one. Clicking it opens the incoming dialog. Main thread only.
#pragma once

#include "app/run_mode.h"

inline constexpr int NOTIFICATION_SUMMARY_SIZE = 128;
inline constexpr int NOTIFICATION_BODY_SIZE = 1024;

struct NotificationText {
    char summary[NOTIFICATION_SUMMARY_SIZE]; // "Message from <nickname>"
    char body[NOTIFICATION_BODY_SIZE];       // the text's first line, markup escaped
};

// 1 when a landed message notifies: a client mode (not a saver), the setting on, no focus. Pure.
int notification_wanted(RunMode mode, int setting_on, int window_focused);
// The notification's texts from the sender's nickname and the message text: broken UTF-8
// becomes '?', the body stops at the first line end, and &, < and > are written as entities
// (servers may read the body as markup). Pure.
void notification_format(const char *nickname, const char *text, NotificationText *out);

// The bus side (notifications_dbus.cpp). Sends one notification with a default action; the
// session bus is joined at the first one. 1 when it was handed to the bus.
int notification_send(const NotificationText *n);
// Reads the bus without waiting; the number of our notifications clicked since the last call.
int notification_clicks();
// Leaves the session bus.
void notification_stop();
