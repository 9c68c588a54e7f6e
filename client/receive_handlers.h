// receive_handlers: what the client does with each server message: the old-version notice,
// the login result, user markers joining and leaving, message flights, the message log and
// the system lines. Called by the receive dispatcher inside qel_heartbeat (main thread).
//
// Every nickname and text that reaches the screen passes through display_text first; the
// message log gets the text as received.
#pragma once

#include "protocol/messages.h"

#include <cstdint>

// The yellow of the client's own notices on TextLines.
inline constexpr int32_t NOTICE_RED = 255, NOTICE_GREEN = 255, NOTICE_BLUE = 0;

// Each returns 0, except a failed login: -1 after the logout.
int handle_version_reply(const VersionReplyMessage *m);
int handle_login_result(const LoginResultMessage *m);
int handle_user_joined(const UserJoinedMessage *m);
int handle_user_left(const UserLeftMessage *m);
int handle_text_from(const TextFromMessage *m);
int handle_third_party_message(const ThirdPartyMessage *m);
int handle_system_text(const SystemTextMessage *m);
