// login_check: nickname and coordinate validation of a Login.
#include "server/login_check.h"

// Checks a login's nickname and position and words each result; the nickname is tested first, so a
// login with both wrong gets LOGIN_BAD_NICKNAME.
int login_nickname_ok(const char *nickname, int length)
{
    if (nickname == nullptr || length < 1 || length > PROTOCOL_NICKNAME_MAX) return 0;
    for (int i = 0; i < length; i++) {
        // Without the cast, where char is signed, UTF-8 bytes from 0x80 up would be negative and
        // refused as control characters.
        unsigned char c = (unsigned char)nickname[i];
        if (c < 0x20 || c == 0x7F) return 0;
    }
    return 1;
}

int login_check(const LoginMessage *m)
{
    if (!login_nickname_ok(m->nickname, m->nickname_length)) return LOGIN_BAD_NICKNAME;
    // A value exactly on a limit is still accepted.
    if (m->longitude < -LOGIN_LONGITUDE_LIMIT || m->longitude > LOGIN_LONGITUDE_LIMIT)
        return LOGIN_BAD_POSITION;
    if (m->latitude < -LOGIN_LATITUDE_LIMIT || m->latitude > LOGIN_LATITUDE_LIMIT)
        return LOGIN_BAD_POSITION;
    return LOGIN_OK;
}

const char *login_result_text(int result)
{
    switch (result) {
    case LOGIN_OK: return "ok";
    case LOGIN_BAD_NICKNAME: return "bad nickname";
    case LOGIN_BAD_POSITION: return "coordinates out of range";
    case LOGIN_SERVER_FULL: return "server full";
    case LOGIN_ALREADY_LOGGED: return "already logged in";
    case LOGIN_BANNED: return "banned";
    default: return "refused";
    }
}
