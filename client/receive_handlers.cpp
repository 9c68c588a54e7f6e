// receive_handlers: the seven server messages.
#include "client/receive_handlers.h"

#include "client/client_hooks.h"
#include "client/conversations.h"
#include "client/display_text.h"
#include "client/message_arrival.h"
#include "client/message_log.h"
#include "client/people_list.h"
#include "client/session.h"

#include "base/debug_text.h"
#include "base/glyph_demand.h"
#include "base/user_notice.h"
#include "base/web_site.h"

#include "scene/geo.h"
#include "scene/message_flight.h"
#include "scene/planet.h"
#include "scene/scene_list.h"
#include "scene/text_lines.h"
#include "scene/user_point.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr float MICRODEGREE = 0.000001f;
// The server greets every login with the same text: the first system text of a connection's
// login replaces the same greeting of the connection before, so reconnections do not stack
// copies of it. Other texts are never removed.
int greeting_expected = 0;
char last_greeting[PROTOCOL_TEXT_MAX + 1] = "";
// The day's file the user was told of: once per file, since at the edge of a full disk a
// short record may still fit between two that do not.
char log_failure_told[64] = "";

SceneObject *earth()
{
    return scene_object_find(EARTH_OBJECT_NAME);
}

// A received string made safe to show, whose characters the font atlas then draws.
void copy_shown(char *out, int size, const char *bytes, int length)
{
    glyph_demand_add_text(out, display_text_copy(out, size, bytes, length));
}

} // namespace

int handle_version_reply(const VersionReplyMessage *m)
{
    if (m->version == PROTOCOL_VERSION && m->stamp == PROTOCOL_STAMP) return 0;
    if (client_saver_mode()) return 0; // the saver's screen is the globe's alone
    text_lines_add("This client version is old.", NOTICE_RED, NOTICE_GREEN, NOTICE_BLUE);
    text_lines_add("Please get the newset version from Parvela Web Site.", NOTICE_RED, NOTICE_GREEN,
                   NOTICE_BLUE);
    text_lines_add(web_site_address(), NOTICE_RED, NOTICE_GREEN, NOTICE_BLUE);
    return 0;
}

int handle_login_result(const LoginResultMessage *m)
{
    if (m->result == 0) {
        debug_text("Login OK");
        greeting_expected = 1;
        session_login_accepted(m->user_id);
        return 0;
    }
    debug_text("Login fail");
    session_login_refused(m->result);
    return -1;
}

// A second UserJoined for the same id replaces the marker instead of stacking another one
// that no UserLeft could ever remove.
int handle_user_joined(const UserJoinedMessage *m)
{
    char nickname[USER_NICKNAME_SIZE];
    copy_shown(nickname, (int)sizeof nickname, m->nickname, m->nickname_length);
    user_point_remove(m->user_id);
    if (user_point_create(m->user_id, nickname, (float)m->longitude * MICRODEGREE,
                          (float)m->latitude * MICRODEGREE, GEO_MARKER_HEIGHT, earth(), m->red,
                          m->green, m->blue)) {
        debug_text("Put new user on the earth");
        session_add_users(1);
        people_joined(m->user_id, m->nickname, m->nickname_length,
                      (float)m->longitude * MICRODEGREE, (float)m->latitude * MICRODEGREE, m->red,
                      m->green, m->blue, conversation_now());
    }
    return 0;
}

int handle_user_left(const UserLeftMessage *m)
{
    user_point_remove(m->user_id);
    people_left(m->user_id);
    session_add_users(-1);
    return 0;
}

// The log cannot take the text: the user hears of it once for the day's file, and the text
// arrives at once, so it is not lost with the flight (which then carries nothing).
void keep_unlogged(const TextFromMessage *m, const char *text)
{
    if (strcmp(log_failure_told, message_log_last_name()) != 0) {
        snprintf(log_failure_told, sizeof log_failure_told, "%s", message_log_last_name());
        char notice[USER_NOTICE_SIZE];
        snprintf(notice, sizeof notice,
                 "The day's log %s cannot be written in %s (%s); texts that are not logged "
                 "stay in the incoming queue.",
                 message_log_last_name(), message_log_last_folder(),
                 strerror(message_log_last_error()));
        user_notice_post(notice);
    }
    ArrivedText t = {};
    t.sender_id = m->sender;
    t.text = text;
    t.nickname = "";
    if (const UserPoint *u = user_point_data(user_point_find(m->sender))) {
        t.longitude = u->longitude;
        t.latitude = u->latitude;
        t.nickname = u->nickname;
        t.coloured = 1; // as its flight would show it
        t.r = u->r;
        t.g = u->g;
        t.b = u->b;
    }
    message_arrived(&t);
}

int handle_text_from(const TextFromMessage *m)
{
    int logged = message_log_append(m->sender, m->text, m->text_length);
    char text[FLIGHT_TEXT_SIZE];
    copy_shown(text, (int)sizeof text, m->text, m->text_length);
    if (!logged) keep_unlogged(m, text);
    SceneObject *from = user_point_find(m->sender);
    SceneObject *me = user_point_find(session_own_user_id());
    if (!from || !me) return 0;
    // A text already queued flies without carrying it again.
    message_flight_create(from, me, earth(), logged ? text : "", logged,
                          user_point_data(from)->nickname);
    return 0;
}

// This record carries two user ids and no text, so nothing is logged; the flight needs a marker at
// both ends.
int handle_third_party_message(const ThirdPartyMessage *m)
{
    SceneObject *from = user_point_find(m->sender);
    SceneObject *to = user_point_find(m->addressee);
    if (!from || !to) return 0;
    message_flight_create(from, to, earth(), "", 0, user_point_data(from)->nickname);
    return 0;
}

int handle_system_text(const SystemTextMessage *m)
{
    char text[PROTOCOL_TEXT_MAX + 1];
    copy_shown(text, (int)sizeof text, m->text, m->text_length);
    // The server's greetings and announcements speak to a user at the client, not to a saver.
    if (client_saver_mode()) {
        debug_text("system text not shown by the saver: %s", text);
        return 0;
    }
    if (greeting_expected) {
        greeting_expected = 0;
        if (strcmp(text, last_greeting) == 0 && text_lines_remove(text))
            debug_text("greeting replaced");
        snprintf(last_greeting, sizeof last_greeting, "%s", text);
    }
    text_lines_add(text, m->red, m->green, m->blue);
    conversation_server_text(text, 0);
    return 0;
}
