// message_arrival: the one end of a text's road to this user.
#include "client/message_arrival.h"

#include "client/client_hooks.h"
#include "client/conversations.h"
#include "client/incoming_queue.h"

#include "base/settings.h"

#include "scene/message_flight.h"
#include "scene/text_lines.h"

namespace
{

// A logged text may give way to newer ones past the queue's bound; an unlogged one may not.
int enqueue(const ArrivedText *t)
{
    if (t->logged)
        return incoming_add(t->sender_id, t->longitude, t->latitude, t->text, t->nickname);
    return incoming_add_unlogged(t->sender_id, t->longitude, t->latitude, t->text, t->nickname);
}

} // namespace

int message_texts_shown()
{
    if (client_application_mode()) return 0; // the windowed client has its dialogs
    // On a shared screen the saver may keep the texts to itself.
    return !(client_saver_mode() && setting_number(Setting::saver_hide_texts) != 0);
}

void message_arrived(const ArrivedText *t)
{
    if (t->coloured && message_texts_shown()) text_lines_add(t->text, t->r, t->g, t->b);
    if (incoming_count() == 0) client_incoming_menu_enable();
    if (enqueue(t)) client_message_landed(t->nickname, t->text);
    conversation_received(t->sender_id, t->nickname, t->text);
}

void message_flight_arrived(const MessageFlight *f)
{
    const ArrivedText t = {.sender_id = f->sender_id,
                           .longitude = f->sender_longitude,
                           .latitude = f->sender_latitude,
                           .text = f->text,
                           .nickname = f->nickname,
                           .coloured = 1,
                           .r = f->r,
                           .g = f->g,
                           .b = f->b,
                           .logged = 1};
    message_arrived(&t);
}
