// login_check: whether a Login may become a user, and the result code sent back. Pure.
#ifndef PARVELA_LOGIN_CHECK_H
#define PARVELA_LOGIN_CHECK_H

#include "protocol/messages.h"

// LoginResult codes. The client treats every non-zero value alike (it logs out).
#define LOGIN_OK             0
#define LOGIN_BAD_NICKNAME   1 // empty, longer than 32 bytes, or with control bytes
#define LOGIN_BAD_POSITION   2 // longitude outside -180..180 or latitude outside -90..90 degrees
#define LOGIN_SERVER_FULL    3
#define LOGIN_ALREADY_LOGGED 4 // a second Login on the same connection
#define LOGIN_BANNED         5 // the address or the nickname is on the ban list

// Coordinate limits in millionths of a degree (inclusive).
#define LOGIN_LONGITUDE_LIMIT 180000000
#define LOGIN_LATITUDE_LIMIT  90000000

// LOGIN_OK, LOGIN_BAD_NICKNAME or LOGIN_BAD_POSITION.
int login_check(const LoginMessage *m);

// 1 when the nickname is acceptable: 1 to 32 bytes, none below 0x20 and none 0x7F (UTF-8
// bytes above 0x7F are fine). Control bytes would reach every other user's screen and the logs.
int login_nickname_ok(const char *nickname, int length);

// Text for log lines ("bad nickname", ...).
const char *login_result_text(int result);

#endif
