// message_dialogs: the MessageDialogTable ("msg_dlg_a", an engine element array of 100
// entries) and the logic of the send, incoming and announce dialogs: what each shows, what
// its buttons do, where it opens. The ImGui adapter (message_dialogs_imgui.cpp) draws the
// table's entries and calls the event functions below. Main thread only.
#pragma once

#include "client/incoming_queue.h"
#include "scene/user_point.h"

#include <cstdint>

// The dialog resources (their titles and layout live with the adapter, their control ids in
// base/control_ids.h).
enum MessageDialogKind : int32_t {
    MESSAGE_DIALOG_SEND = 117,
    MESSAGE_DIALOG_INCOMING = 118,
    MESSAGE_DIALOG_ANNOUNCE = 119,
};

inline constexpr int MESSAGE_DIALOG_TABLE_SIZE = 100;
inline constexpr const char *MESSAGE_DIALOG_TABLE_NAME = "msg_dlg_a";
// The editable fields take up to 255 characters.
inline constexpr int DIALOG_FIELD_SIZE = 256;
inline constexpr int DIALOG_COORDINATE_SIZE = 32;
// What the text and password fields take, in bytes with the terminator: a message's limits,
// so that no typed text is too long to be sent.
inline constexpr int DIALOG_TEXT_CAPACITY = 128 + 1;
inline constexpr int DIALOG_PASSWORD_CAPACITY = 32 + 1;
inline constexpr int DIALOG_PROBLEM_SIZE = 80;

// One open dialog; the table entry is the dialog itself (the adapter's window is named
// after the entry's index).
struct MessageDialog {
    int32_t kind;                           // MessageDialogKind
    uint32_t user_id;                       // the addressee (send) or the sender (incoming)
    int32_t has_place;                      // 1: open at (x, y), the stored place of its kind
    int32_t x, y;                           // window pixels of the top-left corner
    int32_t shown;                          // the adapter has placed it
    char user_field[DIALOG_FIELD_SIZE];     // IDC_USER_ID
    char nickname[USER_NICKNAME_SIZE];      // IDC_USER_NICKNAME
    char longitude[DIALOG_COORDINATE_SIZE]; // IDC_USER_LONGITUDE
    char latitude[DIALOG_COORDINATE_SIZE];  // IDC_USER_LATITUDE
    char received[INCOMING_TEXT_SIZE];      // IDC_RECEIVED_TEXT
    char text[DIALOG_FIELD_SIZE];           // IDC_MESSAGE_TEXT
    char password[DIALOG_FIELD_SIZE];       // IDC_PASSWORD, wiped when the dialog closes
    char problem[DIALOG_PROBLEM_SIZE];      // why the last Send failed; empty when none
};

// The table (start-up). 1, or 0 ("failed: initialize msgdlg.").
int message_dialogs_create();
// Closes every dialog and frees the table (tests).
void message_dialogs_destroy();

// The open dialogs, newest first, for drawing; the walk may close the dialog it stands on.
MessageDialog *message_dialog_first();
MessageDialog *message_dialog_next(MessageDialog *d);
int message_dialog_index(const MessageDialog *d);

// The coordinate text "%d'%d\"%d" of degrees_to_dms.
void coordinate_text(float degrees, char *out, int size);

// The send request chose this user's marker. Null when the table is full.
MessageDialog *open_send_dialog(uint32_t user_id);
// The oldest queued message in a dialog (the entry leaves the queue). Null when the queue is
// empty or the table full.
MessageDialog *open_incoming_dialog();
// The Incoming command: fly to the first sender's marker, open his message, lower the count
// (gray the Incoming item when it reaches 0).
void incoming_command();
// The Announce command. Null when the table is full.
MessageDialog *announce_command();

// Events of an open dialog.
// "Send(&S)": 1 when the text went out (the dialog is closed), 0 when it could not be sent:
// the dialog stays open with the reason in `problem`.
int message_dialog_send(MessageDialog *d);
void message_dialog_find(MessageDialog *d); // "Find"; stays open
void message_dialog_moved(MessageDialog *d, int x, int y);
void close_dialog(MessageDialog *d); // "Cancel", the close box
