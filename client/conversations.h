// conversations: what was said with each person of this server, both ways and in order, and
// with the server itself (announcements, system texts), backed by the history store when it is
// on. Opening a conversation reads its texts, so the Incoming queue, the title's count and
// the people list agree. Main thread only.
#pragma once

#include "client/history_store.h"
#include "client/message_dialogs.h"
#include "client/people_list.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *SERVER_CONVERSATION_NAME = "Server";
// Texts of this server read back at start beside every unread one.
inline constexpr int CONVERSATION_RECENT_TEXTS = 2000;
// "HH:MM" or "YYYY-MM-DD HH:MM".
inline constexpr int CONVERSATION_TIME_SIZE = 24;

struct ConversationText {
    int64_t row; // in the history store; 0 when not stored
    int64_t time;
    int32_t outgoing;
    int32_t read;
    std::string text; // safe for the screen
};

struct Conversation {
    int32_t kind; // HISTORY_KIND_PERSON or HISTORY_KIND_SERVER
    std::string nickname;
    std::vector<ConversationText> texts;
    int32_t unread;
    int64_t last_activity;
    int32_t shown;    // a tab of the conversations window
    int32_t to_front; // the window should select its tab once
    char field[DIALOG_TEXT_CAPACITY];
    char problem[DIALOG_PROBLEM_SIZE];
};

struct ConversationClock {
    int64_t (*now_seconds)(void);
};
// Null: the system's clock.
void conversations_set_clock(const ConversationClock *clock);

// Starts for this server: the history (path null or empty: kept in memory only) read back,
// the unread texts queued again for the Incoming item. A notice of the store's trouble goes to
// the user notices.
void conversations_start(const char *history_path, const char *host, int port);
// A connection to this server begins: the conversations of another server are put away and
// this one's read back from the same store.
void conversations_follow_server(const char *host, int port);
// The history file's path for this data folder ($XDG_DATA_HOME/parvela), made if missing, or
// empty when the history setting is off.
std::string conversations_history_path(const std::string &data_folder);
// Forgets every conversation and closes the store.
void conversations_stop();

int conversations_count();
Conversation *conversation_at(int index);
Conversation *conversation_find(int32_t kind, const char *nickname);
int conversations_unread();

// A text arrived from this user (his nickname as the people list shows it); unread.
void conversation_received(uint32_t sender_id, const char *nickname, const char *text);
// The user's own text went out to him, or an announcement to everyone.
void conversation_sent(uint32_t user_id, const char *text);
void conversation_server_text(const char *text, int outgoing);

// Shows the conversation (a tab, brought to the front) and reads its texts: they leave the
// Incoming queue and the counts drop.
Conversation *conversation_open(int32_t kind, const char *nickname);
void conversation_read(Conversation *c);
// The Incoming dialog opened the oldest queued text from this sender (his nickname as the
// queue has it, for a text queued again from the history): the oldest unread one of his
// conversation is read too.
void conversation_read_oldest(uint32_t sender_id, const char *nickname);
// Sends the field to the person now logged in under the nickname (the Send dialog's
// SendText and limit); true when it went out (the field is emptied), else the field stays and
// `problem` says why.
bool conversation_send(Conversation *c);
// Every text goes, from memory and from the store.
void conversations_clear_history();

// The local time of a text: "HH:MM" on the day of `now`, else with the date.
void conversation_time_text(int64_t time, int64_t now, char *out, int size);
int64_t conversation_now();
