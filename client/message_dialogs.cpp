// message_dialogs: the dialog table and what the dialogs do.
#include "client/message_dialogs.h"

#include "client/client_hooks.h"
#include "client/conversations.h"
#include "client/message_send.h"
#include "client/receive_handlers.h"

#include "base/debug_text.h"
#include "base/settings.h"
#include "engine/include/qel.h"

#include "scene/camera.h"
#include "scene/geo.h"
#include "scene/text_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Runs the send, incoming and announce dialogs as entries of one engine array, whose handle is the
// state shared here. message_dialogs_create() must succeed before a dialog can open; take_entry()
// then hands out a zeroed entry, which the send and incoming dialogs fill from a marker or the
// queue and from the stored settings. Sending reads the fields back out of the entry, picks the
// route by kind and either closes the dialog or leaves the reason in problem. close_dialog() wipes
// the entry and returns it to the array, after which its pointer must not be used.
int table = -1;

void copy_field(char *out, int size, const char *text)
{
    // The "%s" format keeps percent signs in user text literal, and snprintf() cuts to size - 1
    // bytes and terminates.
    snprintf(out, (size_t)size, "%s", text);
}

// Wipes what the dialog held; the password must not outlive its dialog in memory.
void wipe(MessageDialog *d)
{
    explicit_bzero(d, sizeof *d);
}

MessageDialog *take_entry(MessageDialogKind kind)
{
    if (table < 0) return nullptr;
    MessageDialog *d = static_cast<MessageDialog *>(qel_alloc_array_object(table));
    if (!d) {
        debug_text("message dialog: the table is full");
        return nullptr;
    }
    wipe(d); // the pool never clears a reused element
    d->kind = kind;
    debug_text("message dialog %d: open", kind);
    return d;
}

// A dialog opens where the last one of its kind was left, unless none was ever moved.
void place(MessageDialog *d, Setting x_setting, Setting y_setting)
{
    int32_t x = setting_number(x_setting), y = setting_number(y_setting);
    // One default coordinate is enough to drop both; has_place then keeps the 0 from wipe() and no
    // stored position is applied.
    if (x == SETTING_DEFAULT_POSITION || y == SETTING_DEFAULT_POSITION) return;
    d->has_place = 1;
    d->x = x;
    d->y = y;
}

void fill_marker(MessageDialog *d, uint32_t user_id)
{
    const UserPoint *u = user_point_data(user_point_find(user_id));
    // Without a marker the fields stay empty strings, as take_entry() zeroed them.
    if (!u) return;
    snprintf(d->user_field, sizeof d->user_field, "%u", user_id);
    copy_field(d->nickname, (int)sizeof d->nickname, u->nickname);
    coordinate_text(u->longitude, d->longitude, (int)sizeof d->longitude);
    coordinate_text(u->latitude, d->latitude, (int)sizeof d->latitude);
}

// Field 1020 as a decimal number; 0 when it holds none (no marker carries id 0 then).
uint32_t user_field_number(const MessageDialog *d)
{
    char field[DIALOG_FIELD_SIZE];
    copy_field(field, (int)sizeof field, d->user_field);
    char *end = nullptr;
    unsigned long long v = strtoull(field, &end, 10);
    // strtoull() accepts a minus sign and wraps the value, hence the separate test for it.
    // 4294967295 passes, 4294967296 gives 0, and an empty field gives 0 through end == field.
    if (end == field || v > UINT32_MAX || field[0] == '-') return 0;
    return (uint32_t)v;
}

// Why a send failed, in the words the dialog shows; 1 when it went out.
int sent_or_problem(MessageDialog *d, int result)
{
    if (result >= 0) return 1;
    if (result == MESSAGE_SEND_NOT_CONNECTED)
        copy_field(d->problem, (int)sizeof d->problem, "Not sent: not logged in to the server.");
    else if (result == QEL_E_TOO_LONG)
        copy_field(d->problem, (int)sizeof d->problem, "Not sent: the text is too long.");
    else
        snprintf(d->problem, sizeof d->problem, "Not sent (error %d).", result);
    return 0;
}

int user_gone(MessageDialog *d, uint32_t id)
{
    snprintf(d->problem, sizeof d->problem, "Not sent: user %u is not logged in.", id);
    return 0;
}

int send_from_send_dialog(MessageDialog *d)
{
    // The addressee comes from the editable field, not from d->user_id, so a number typed over the
    // original one decides who gets the text.
    uint32_t id = user_field_number(d);
    if (!user_point_find(id)) return user_gone(d, id);
    return sent_or_problem(d, send_text(id, d->text));
}

int send_from_incoming_dialog(MessageDialog *d)
{
    uint32_t id = user_field_number(d);
    if (user_point_find(id)) return sent_or_problem(d, send_text(id, d->text));
    char line[64];
    snprintf(line, sizeof line, "Not found user:%u", id);
    text_lines_add(line, NOTICE_RED, NOTICE_GREEN, NOTICE_BLUE);
    return user_gone(d, id);
}

} // namespace

int message_dialogs_create()
{
    if (table >= 0) return 1;
    table =
        qel_init_array(sizeof(MessageDialog), MESSAGE_DIALOG_TABLE_SIZE, MESSAGE_DIALOG_TABLE_NAME);
    return table >= 0;
}

void message_dialogs_destroy()
{
    if (table < 0) return;
    for (MessageDialog *d = message_dialog_first(); d; d = message_dialog_next(d))
        close_dialog(d);
    qel_end_array(table);
    table = -1;
}

MessageDialog *message_dialog_first()
{
    return table < 0 ? nullptr : static_cast<MessageDialog *>(qel_array_first(table));
}

MessageDialog *message_dialog_next(MessageDialog *d)
{
    return static_cast<MessageDialog *>(qel_array_next(table, d));
}

int message_dialog_index(const MessageDialog *d)
{
    return qel_array_index_of(table, d);
}

void coordinate_text(float degrees, char *out, int size)
{
    int d = 0, m = 0, s = 0;
    degrees_to_dms(degrees, &d, &m, &s);
    snprintf(out, (size_t)size, "%d'%d\"%d", d, m, s);
}

MessageDialog *open_send_dialog(uint32_t user_id)
{
    MessageDialog *d = take_entry(MESSAGE_DIALOG_SEND);
    if (!d) return nullptr;
    place(d, Setting::send_msgdlg_last_x, Setting::send_msgdlg_last_y);
    fill_marker(d, user_id);
    d->user_id = user_id;
    return d;
}

MessageDialog *open_incoming_dialog()
{
    const IncomingMessage *first = incoming_first();
    if (!first) return nullptr;
    MessageDialog *d = take_entry(MESSAGE_DIALOG_INCOMING);
    if (!d) return nullptr;
    place(d, Setting::incoming_msgdlg_last_x, Setting::incoming_msgdlg_last_y);
    // A text queued again from the history names its sender by nickname alone; the reply
    // goes to whoever is logged in under it now.
    uint32_t sender = first->sender_id;
    // A nonzero id is used as it is; with id 0 and nobody found under the nickname, sender stays 0
    // and the field shows 0.
    const Person *now = sender == 0 ? people_find_nickname(first->nickname) : nullptr;
    if (now) sender = now->user_id;
    snprintf(d->user_field, sizeof d->user_field, "%u", sender);
    copy_field(d->received, (int)sizeof d->received, first->text);
    copy_field(d->nickname, (int)sizeof d->nickname, first->nickname);
    coordinate_text(first->longitude, d->longitude, (int)sizeof d->longitude);
    coordinate_text(first->latitude, d->latitude, (int)sizeof d->latitude);
    d->user_id = sender;
    // Both calls come last, since first points into the queue and incoming_pop_first() frees that
    // entry. The conversation gets the sender id as it was queued, even 0, not the one looked up
    // by nickname.
    conversation_read_oldest(first->sender_id, first->nickname);
    incoming_pop_first(nullptr);
    return d;
}

void incoming_command()
{
    const IncomingMessage *first = incoming_first();
    if (first) {
        // This has to run before the dialog opens, because opening it frees the entry that first
        // points to.
        if (UserPoint *u = user_point_data(user_point_find(first->sender_id))) {
            camera_fly_to(u->longitude, u->latitude);
            u->highlighted = 1;
        }
    }
    // A message that a full table could not show stays queued, and counted, so that the
    // Incoming item still reaches it once a dialog has been closed.
    if (!open_incoming_dialog() && first) return;
    // open_incoming_dialog() has popped the entry without touching the count, so it is lowered
    // here: 3 becomes 2, while 1 becomes 0 and grays the item. An empty queue also leads here, and
    // a count of 0 then gives -1, which is put back to 0.
    int32_t count = incoming_count() - 1;
    if (count <= 0) {
        client_incoming_menu_gray();
        count = 0;
    }
    incoming_set_count(count);
}

MessageDialog *announce_command()
{
    return take_entry(MESSAGE_DIALOG_ANNOUNCE);
}

int message_dialog_send(MessageDialog *d)
{
    d->problem[0] = '\0';
    debug_text("message dialog %d: text of %d bytes", d->kind, (int)strlen(d->text));
    int sent = 0;
    switch (d->kind) {
    case MESSAGE_DIALOG_SEND: sent = send_from_send_dialog(d); break;
    case MESSAGE_DIALOG_INCOMING: sent = send_from_incoming_dialog(d); break;
    case MESSAGE_DIALOG_ANNOUNCE:
        sent = sent_or_problem(d, send_announcement(d->password, d->text));
        break;
    }
    // Logged before closing, as close_dialog() wipes d->problem. After a return of 1 the caller
    // must no longer use d.
    debug_text("message dialog %d: send: %s", d->kind, sent ? "sent" : d->problem);
    if (sent) close_dialog(d);
    return sent;
}

void message_dialog_find(MessageDialog *d)
{
    UserPoint *u = user_point_data(user_point_find(user_field_number(d)));
    if (!u) return;
    camera_fly_to(u->longitude, u->latitude);
    u->highlighted = 1;
}

void message_dialog_moved(MessageDialog *d, int x, int y)
{
    debug_text("message dialog %d: moved to %d,%d", d->kind, x, y);
    d->x = x;
    d->y = y;
    // The send and incoming kinds each store their own place, which place() reads at the next
    // opening; an announce dialog only has its entry updated.
    if (d->kind == MESSAGE_DIALOG_SEND) {
        setting_set_number(Setting::send_msgdlg_last_x, x);
        setting_set_number(Setting::send_msgdlg_last_y, y);
    } else if (d->kind == MESSAGE_DIALOG_INCOMING) {
        setting_set_number(Setting::incoming_msgdlg_last_x, x);
        setting_set_number(Setting::incoming_msgdlg_last_y, y);
    }
}

void close_dialog(MessageDialog *d)
{
    debug_text("message dialog %d: closed", d->kind);
    // kind is logged before this because the wipe zeroes it, and the wipe precedes the free
    // because a returned entry can be handed out again.
    wipe(d);
    qel_free_array_object(table, d);
}
