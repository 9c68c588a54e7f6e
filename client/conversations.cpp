// conversations: a vector of Conversation, written through to the history store.
#include "client/conversations.h"

#include "base/glyph_demand.h"

#include "client/client_hooks.h"
#include "client/history_store.h"
#include "client/incoming_queue.h"
#include "client/message_send.h"

#include "base/data_paths.h"
#include "base/debug_text.h"
#include "base/settings.h"
#include "base/user_notice.h"
#include "engine/include/qel.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

int64_t system_now()
{
    return (int64_t)time(nullptr);
}

ConversationClock clock_in_use = {system_now};
// Pointers handed out by conversation_at, conversation_find and find_or_make point into this
// vector. Adding a conversation may move its elements and conversations_stop destroys them, so a
// pointer must not be kept across either.
std::vector<Conversation> conversations;
std::string server_host, history_path;
int server_port = 0;

void tell_store_notice()
{
    // Taking the notice also empties it in the store, so one trouble is posted once however often
    // this is called.
    std::string n = history_store_take_notice();
    if (!n.empty()) user_notice_post(n.c_str());
}

// The returned pointer holds until the next conversation is added. A new one starts hidden, with
// nothing unread and an empty field.
Conversation *find_or_make(int32_t kind, const std::string &nickname)
{
    if (Conversation *c = conversation_find(kind, nickname.c_str())) return c;
    conversations.emplace_back();
    Conversation *c = &conversations.back();
    c->kind = kind;
    c->nickname = nickname;
    c->unread = 0;
    c->last_activity = 0;
    c->shown = c->to_front = 0;
    c->field[0] = c->problem[0] = '\0';
    return c;
}

// Adds the text to its conversation and to the store.
void add(int32_t kind, const std::string &nickname, uint32_t peer_id, const char *text,
         int outgoing, int read)
{
    Conversation *c = find_or_make(kind, nickname);
    HistoryText h = {};
    h.time = conversation_now();
    h.outgoing = outgoing;
    h.kind = kind;
    h.read = read;
    h.peer_id = peer_id;
    h.port = server_port;
    h.nickname = nickname;
    h.host = server_host;
    h.text = text;
    // The row is 0 when the store is closed or the write failed. The text still joins the
    // conversation in memory below, so a store failure costs the history and not the display.
    h.row = history_store_add(&h);
    tell_store_notice();
    c->texts.push_back({h.row, h.time, outgoing, read, h.text});
    c->last_activity = h.time;
    if (!read) c->unread++;
}

// Rebuilds one text in memory without writing it back, since it already has its row. The texts
// come in row order, so last_activity ends as the time of the last one stored.
void restore(const HistoryText &h)
{
    Conversation *c = find_or_make(h.kind, h.nickname);
    // Its characters may not be in the font atlas yet: nothing else brought them this run.
    glyph_demand_add_text(h.text.c_str(), (int)h.text.size());
    glyph_demand_add_text(h.nickname.c_str(), (int)h.nickname.size());
    c->texts.push_back({h.row, h.time, h.outgoing, h.read, h.text});
    c->last_activity = h.time;
    if (h.read) return;
    c->unread++;
    // Unread before the restart, unread after it: the Incoming item reaches it again. Ids
    // change at every login, so the old one could now be a stranger's: no id goes with it.
    if (h.kind == HISTORY_KIND_PERSON && !h.outgoing) {
        // Checked before incoming_add, while the queue is still empty: only the first queued text
        // has to enable the menu item.
        if (incoming_count() == 0) client_incoming_menu_enable();
        incoming_add(0, 0.0f, 0.0f, h.text.c_str(), h.nickname.c_str());
    }
}

// The nickname a received text is filed under: the people list's, else the marker's.
std::string nickname_of(uint32_t user_id, const char *fallback)
{
    // The people list goes first so that a text lands in the conversation shown under that
    // person's current nickname. The fallback serves senders the list does not know, and a null
    // one becomes an empty name.
    if (const Person *p = people_find(user_id)) return p->nickname;
    return fallback ? fallback : "";
}

} // namespace

void conversations_set_clock(const ConversationClock *clock)
{
    clock_in_use = clock ? *clock : ConversationClock{system_now};
}

int64_t conversation_now()
{
    return clock_in_use.now_seconds();
}

void conversations_start(const char *path, const char *host, int port)
{
    // Clears the old conversations and closes the store first, so a start for another server never
    // mixes the two sets.
    conversations_stop();
    server_host = host ? host : "";
    server_port = port;
    history_path = path ? path : "";
    // The server's host and port are already set here, so without a history the conversations
    // simply live in memory.
    if (history_path.empty()) return;
    history_store_open(history_path.c_str());
    // Trimming comes before loading, so texts past their age or the size bound are not read back.
    // The cast makes the product 64 bits wide: 4096 megabytes is 4294967296 bytes, more than 32
    // bits hold. A closed store answers -1, which is not reported.
    int64_t trimmed =
        history_store_trim(conversation_now(), setting_number(Setting::history_days),
                           (int64_t)setting_number(Setting::history_megabytes) * 1024 * 1024);
    if (trimmed > 0) debug_text("history: %lld old texts let go", (long long)trimmed);
    std::vector<HistoryText> texts;
    if (history_store_is_open())
        history_store_load(server_host.c_str(), port, CONVERSATION_RECENT_TEXTS, &texts);
    // One call covers the open, the trim and the load above, whichever of them left a notice.
    tell_store_notice();
    for (const HistoryText &h : texts)
        restore(h);
    debug_text("conversations: %d texts of %s:%d read back", (int)texts.size(), server_host.c_str(),
               port);
}

void conversations_follow_server(const char *host, int port)
{
    // The same host and port keep the conversations in memory as they are, with their open tabs
    // and half-typed fields. Here host must not be null, unlike in conversations_start.
    if (server_host == host && server_port == port) return;
    // A copy, because conversations_start assigns to history_path while it still uses its
    // argument.
    std::string path = history_path;
    conversations_start(path.c_str(), host, port);
}

std::string conversations_history_path(const std::string &data_folder)
{
    // The empty path is what makes conversations_start leave the store closed.
    if (setting_number(Setting::history) == 0) return "";
    make_folders(data_folder, 0700);
    return data_folder + "/" + HISTORY_FILE_NAME;
}

void conversations_stop()
{
    conversations.clear();
    history_store_close();
}

int conversations_count()
{
    return (int)conversations.size();
}

Conversation *conversation_at(int index)
{
    return index >= 0 && index < (int)conversations.size() ? &conversations[(size_t)index]
                                                           : nullptr;
}

Conversation *conversation_find(int32_t kind, const char *nickname)
{
    // Both the kind and the exact nickname must match, so a person who calls himself "Server" does
    // not share the server's own conversation.
    for (Conversation &c : conversations)
        if (c.kind == kind && c.nickname == nickname) return &c;
    return nullptr;
}

int conversations_unread()
{
    int n = 0;
    for (const Conversation &c : conversations)
        n += c.unread;
    return n;
}

void conversation_received(uint32_t sender_id, const char *nickname, const char *text)
{
    // The name is settled once and used for both the conversation and the log line. This files the
    // text as unread but does not queue it for the Incoming item.
    std::string name = nickname_of(sender_id, nickname);
    add(HISTORY_KIND_PERSON, name, sender_id, text, 0, 0);
    debug_text("conversation %s: text in", name.c_str());
    people_touch(sender_id, conversation_now());
}

void conversation_sent(uint32_t user_id, const char *text)
{
    // The user's own text is stored as already read, so it never raises the unread count.
    add(HISTORY_KIND_PERSON, nickname_of(user_id, ""), user_id, text, 1, 1);
    people_touch(user_id, conversation_now());
}

void conversation_server_text(const char *text, int outgoing)
{
    // Server texts show on the globe as they come; they wait for nobody to open them.
    add(HISTORY_KIND_SERVER, SERVER_CONVERSATION_NAME, 0, text, outgoing, 1);
}

void conversation_read(Conversation *c)
{
    // Nothing unread means no store write and no change to the queue, which keeps repeated calls
    // cheap.
    if (c->unread == 0) return;
    for (ConversationText &t : c->texts)
        t.read = 1;
    c->unread = 0;
    // The rows are matched by server, kind and nickname and not by id, so one statement covers
    // them all, including unread rows that were stored under an earlier login.
    history_store_mark_peer_read(c->kind, c->nickname.c_str(), server_host.c_str(), server_port);
    tell_store_notice();
    if (c->kind != HISTORY_KIND_PERSON) return;
    const Person *p = people_find_nickname(c->nickname.c_str());
    // When the person is not logged in the id is 0, the same id restore queues old texts with, and
    // the nickname has to identify them.
    int removed = incoming_remove_from(p ? p->user_id : 0, c->nickname.c_str());
    // The item is grayed only when this call took the last text out of the queue, not when the
    // queue was empty already.
    if (removed > 0 && incoming_count() == 0) client_incoming_menu_gray();
    debug_text("conversation %s: read (%d left the incoming queue)", c->nickname.c_str(), removed);
}

Conversation *conversation_open(int32_t kind, const char *nickname)
{
    // Creates the conversation when there is none yet, so one can be opened before a word has been
    // said.
    Conversation *c = find_or_make(kind, nickname);
    c->shown = 1;
    c->to_front = 1;
    debug_text("conversation %s: open", nickname);
    conversation_read(c);
    return c;
}

void conversation_read_oldest(uint32_t sender_id, const char *nickname)
{
    Conversation *c =
        conversation_find(HISTORY_KIND_PERSON, nickname_of(sender_id, nickname).c_str());
    if (!c) return;
    for (ConversationText &t : c->texts) {
        // The texts stand in order of arrival, so the first unread incoming one is the oldest. The
        // return below stops after it: one opened message reads one text.
        if (t.read || t.outgoing) continue;
        t.read = 1;
        c->unread--;
        // Row 0 was never stored, so there is nothing to mark in the file.
        if (t.row) history_store_mark_row_read(t.row);
        tell_store_notice();
        return;
    }
}

bool conversation_send(Conversation *c)
{
    c->problem[0] = '\0';
    // The id is looked up by nickname at each send, because ids change with every login and a
    // remembered one could belong to someone else.
    const Person *p = people_find_nickname(c->nickname.c_str());
    int result = MESSAGE_SEND_NOT_CONNECTED;
    if (c->kind != HISTORY_KIND_PERSON) {
        snprintf(c->problem, sizeof c->problem, "Not sent: announcements go through Announce.");
        return false;
    }
    if (!p) {
        snprintf(c->problem, sizeof c->problem, "Not sent: %s is not logged in.",
                 c->nickname.c_str());
        return false;
    }
    result = send_text(p->user_id, c->field);
    // The two known failures get their own wording before the general case for other negative
    // results. A result of 0 or more means the text went out.
    if (result == MESSAGE_SEND_NOT_CONNECTED)
        snprintf(c->problem, sizeof c->problem, "Not sent: not logged in to the server.");
    else if (result == QEL_E_TOO_LONG)
        snprintf(c->problem, sizeof c->problem, "Not sent: the text is too long.");
    else if (result < 0)
        snprintf(c->problem, sizeof c->problem, "Not sent (error %d).", result);
    debug_text("conversation %s: send: %s", c->nickname.c_str(), result >= 0 ? "sent" : c->problem);
    if (result < 0) return false;
    c->field[0] = '\0';
    return true;
}

void conversations_clear_history()
{
    for (Conversation &c : conversations) {
        // The conversations themselves stay, so open tabs and typed fields survive while their
        // texts go.
        c.texts.clear();
        c.unread = 0;
    }
    history_store_clear();
    tell_store_notice();
    debug_text("conversations: history cleared");
}

void conversation_time_text(int64_t time, int64_t now, char *out, int size)
{
    time_t t = (time_t)time, n = (time_t)now;
    struct tm at = {}, today = {};
    localtime_r(&t, &at);
    localtime_r(&n, &today);
    // The year is compared too, since the day of the year alone would match the same day a year
    // earlier. With now on 5 March at noon, a text from 09:07 that day shows as "09:07" and one
    // from the day before gets its date.
    if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday)
        snprintf(out, (size_t)size, "%02d:%02d", at.tm_hour, at.tm_min);
    else
        snprintf(out, (size_t)size, "%04d-%02d-%02d %02d:%02d", at.tm_year + 1900, at.tm_mon + 1,
                 at.tm_mday, at.tm_hour, at.tm_min);
}
