/*
 * Passes the user id on unchanged to the client's Send dialog.
 */
#include "app/conversation_open.h"

#include "client/message_dialogs.h"

void conversation_open(uint32_t user_id)
{
    open_send_dialog(user_id);
}
