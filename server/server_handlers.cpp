// server_handlers: VersionCheck, Login, SendText and Announce.
#include "server/server_handlers.h"

#include "protocol/send.h"
#include "server/admission.h"
#include "server/cluster_hooks.h"
#include "server/login_check.h"
#include "server/server_log.h"
#include "server/server_metrics.h"
#include "server/server_session.h"

#include <stdio.h>
#include <string.h>

namespace
{

// The text must fit the message's text field together with its terminator, which the memcpy takes
// along; handle_login keeps its ban text within PROTOCOL_TEXT_MAX characters for this.
void send_system_text(Session *s, const char *text, uint8_t r, uint8_t g, uint8_t b)
{
    SystemTextMessage m = {};
    m.text_length = (int32_t)strlen(text);
    memcpy(m.text, text, (size_t)m.text_length + 1);
    m.red = r;
    m.green = g;
    m.blue = b;
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_system_text(area, (int)sizeof area, &m);
    session_send_reply(s, area, length);
}

// Over the rate limit: the record is dropped; the sender hears of it at most every 10 s.
void rate_limited(Session *s, const char *what, int64_t now_ms)
{
    s->dropped++;
    server_counters.records_dropped++;
    server_log_verbose("dropped %s from user %u: over the rate limit", what, s->user_id);
    // The warned flag lets the first drop warn whatever the clock says. Silent drops leave
    // last_warning_ms alone, so a sender who never pauses is still told again: after a warning at
    // 0 ms, a drop at 4000 ms is silent and one at 10000 ms warns.
    if (s->warned && now_ms - s->last_warning_ms < SERVER_WARNING_INTERVAL_MS) return;
    s->warned = 1;
    s->last_warning_ms = now_ms;
    send_system_text(s, "You are sending too fast; some messages were dropped.", 255, 128, 0);
}

// Chooses the refusal counter for a failed login. The default takes LOGIN_SERVER_FULL and any
// result without a case of its own, LOGIN_OK included, so call it only after a failure.
int refusal_of(int result)
{
    switch (result) {
    case LOGIN_BAD_NICKNAME: return REFUSAL_NICKNAME;
    case LOGIN_BAD_POSITION: return REFUSAL_POSITION;
    case LOGIN_BANNED: return REFUSAL_BANNED;
    default: return REFUSAL_FULL;
    }
}

// A different version or stamp is only logged: the reply goes out either way with the server's own
// numbers, and the connection stays open. The tick count is the client's own, sent back unchanged.
void handle_version_check(Session *s, const VersionCheckMessage *m)
{
    if (m->version != PROTOCOL_VERSION || m->stamp != PROTOCOL_STAMP)
        server_log_verbose("%s speaks protocol %d stamp 0x%08x", s->peer, m->version,
                           (unsigned)m->stamp);
    VersionReplyMessage reply = {PROTOCOL_VERSION, PROTOCOL_STAMP, m->tick_count};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_version_reply(area, (int)sizeof area, &reply);
    session_send_reply(s, area, length);
}

// Runs the checks in a fixed order: already logged in, the address's allowance, the message
// itself, bans, then room. A refusal past the allowance is answered with a LoginResult before the
// session is closed. Only a login that passes everything sets the session's user_slot and user_id.
void handle_login(Session *s, const LoginMessage *m)
{
    char nick[LOG_SAFE_NICKNAME];
    log_safe_text(nick, (int)sizeof nick, m->nickname, m->nickname_length);
    // Tested before the allowance is charged, so a repeated Login costs the address nothing and
    // the user stays as it was.
    if (session_logged_in(s)) {
        server_log_verbose("ignored a second Login on %s (user %u)", s->peer, s->user_id);
        return;
    }
    // Every login and logout costs a record to every user online: an address may not make
    // them faster than its allowance. No LoginResult: its client simply tries again later.
    AddressRecord *from =
        address_limits_find(&server_state.limits, session_address_key(s), server_now_ms());
    if (!address_login_take(&server_state.limits, from, server_now_ms())) {
        server_counters.refusals[REFUSAL_LOGIN_RATE]++;
        server_log("refused login \"%s\" from %s: too many logins from that address", nick,
                   s->peer);
        session_close(s, "login rate of its address");
        return;
    }
    int result = login_check(m);
    // Bans are looked up only for a message that passed login_check, so a bad nickname or position
    // is counted under its own refusal. The ban pointer is used again for the log line below,
    // which LOGIN_BANNED guards.
    const Ban *ban = result == LOGIN_OK ? session_ban(s, m->nickname, m->nickname_length) : nullptr;
    if (ban != nullptr) {
        result = LOGIN_BANNED;
        char text[PROTOCOL_TEXT_MAX + 1];
        snprintf(text, sizeof text, "Banned from this server: %s", ban->reason);
        send_system_text(s, text, 255, 128, 0);
    }
    int slot = -1;
    // What session_take_known claims must be given back if the user table then has no slot, or a
    // refused login would keep holding it.
    if (result == LOGIN_OK && session_take_known(s) != 0) result = LOGIN_SERVER_FULL;
    if (result == LOGIN_OK) {
        // The table stores the session's index in server_state.sessions; text delivery uses it to
        // get from a user back to the connection.
        slot = user_table_add(&server_state.users, (int32_t)(s - server_state.sessions),
                              m->nickname, m->nickname_length, m->longitude, m->latitude, m->red,
                              m->green, m->blue);
        if (slot < 0) {
            result = LOGIN_SERVER_FULL;
            session_give_back_known(s);
        }
    }
    // A refused login has slot -1 and answers with user id 0.
    LoginResultMessage answer = {result, slot >= 0 ? server_state.users.slots[slot].id : 0};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    session_send_reply(s, area, protocol_pack_login_result(area, (int)sizeof area, &answer));
    if (result != LOGIN_OK) server_counters.refusals[refusal_of(result)]++;
    if (result == LOGIN_BANNED) {
        server_log("refused login \"%s\" from %s: banned (%s, line %d of the ban file)", nick,
                   s->peer, ban->reason, ban->line);
        session_close(s, "login refused");
        return;
    }
    if (result != LOGIN_OK) {
        server_log("refused login \"%s\" from %s: %s", nick, s->peer, login_result_text(result));
        session_close(s, "login refused");
        return;
    }
    // Slot and id are set before admission_logged_in and session_start_full_list, which are given
    // nothing but the session. The list starts after the LoginResult has been passed to
    // session_send_reply.
    s->user_slot = slot;
    s->user_id = answer.user_id;
    admission_logged_in(s);
    server_counters.logins++;
    server_counters.users_online++;
    session_start_full_list(s);
    server_log("login user %u \"%s\" from %s at %d,%d", s->user_id, nick, s->peer, m->longitude,
               m->latitude);
}

// The ThirdPartyMessage that shows a text's flight to everyone but its addressee.
void show_flight(uint32_t sender, uint32_t addressee, const User *from, const Session *to,
                 int64_t now_ms)
{
    ThirdPartyMessage flight = {sender, addressee, from->red, from->green, from->blue};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_third_party_message(area, (int)sizeof area, &flight);
    session_broadcast_flight(area, length, to, now_ms);
}

void handle_send_text(Session *s, const SendTextMessage *m, int64_t now_ms)
{
    if (!session_logged_in(s)) {
        server_log_verbose("dropped SendText from %s: not logged in", s->peer);
        return;
    }
    // The token is taken before the addressee is looked up, so texts to users who do not exist use
    // up the sender's allowance too.
    if (!token_bucket_take(&s->bucket, now_ms)) {
        server_counters.texts_left_out++;
        rate_limited(s, "SendText", now_ms);
        return;
    }
    int slot = user_table_find(&server_state.users, m->addressee);
    // The sender gets no reply here; the drop shows only in the counter and the verbose log.
    if (slot < 0) {
        server_counters.texts_left_out++;
        server_log_verbose("dropped SendText from user %u: no user %u", s->user_id, m->addressee);
        return;
    }
    const User *from = &server_state.users.slots[s->user_slot];
    const User *to = &server_state.users.slots[slot];
    // A session of 0 or more is an index into the sessions of this server; a negative one leaves
    // target null, and the branches below decide where the text goes.
    Session *target = to->session >= 0 ? &server_state.sessions[to->session] : nullptr;
    if (target != nullptr) {
        TextFromMessage text = {};
        text.sender = s->user_id;
        // The extra byte is the terminator, so m->text must be terminated at text_length.
        memcpy(text.text, m->text, (size_t)m->text_length + 1);
        text.text_length = m->text_length;
        session_deliver_text(target, &text, now_ms);
    } else if (to->session == USER_REMOTE) {
        cluster_hook_text(s->user_id, m->addressee, m->text, m->text_length);
    } else if (server_state.demo_running) {
        demo_users_message(&server_state.demo, m->addressee, s->user_id, now_ms);
    }
    // Shown whichever branch was taken, even when none of them delivered the text. The addressee's
    // own session, if it has one here, is left out.
    show_flight(s->user_id, m->addressee, from, target, now_ms);
    cluster_hook_flight(s->user_id, m->addressee, from->red, from->green, from->blue);
    server_log_verbose("text from user %u to user %u (%d bytes)", s->user_id, m->addressee,
                       m->text_length);
}

// The refusals that come before any password check: a plain connection where TLS is
// offered, an address still waiting out its back-off, and no check left in the budget. A
// reserve of the budget is kept for addresses that have not guessed wrong.
bool announce_allowed_here(Session *s, int64_t now_ms)
{
    const ServerOptions *o = &server_state.config.options;
    // Applies only when the server has a TLS context; without one, an announcement over a plain
    // connection goes on to the next checks.
    if (server_state.tls_context != nullptr && !s->tls && !o->allow_plain_announce) {
        server_log("refused announce from user %u: the password must come over TLS", s->user_id);
        send_system_text(s, "Announce over a TLS connection to this server.", 255, 128, 0);
        return false;
    }
    AddressRecord *from = address_limits_find(&server_state.limits, session_address_key(s), now_ms);
    // Comes before the budget, so an address that is still waiting cannot use up password checks.
    int64_t wait_ms = address_guess_wait_ms(from, now_ms);
    if (wait_ms > 0) {
        // Rounds up to whole seconds: 2500 ms is logged as 3 s and 1 ms as 1 s, never as 0.
        server_log("refused announce from user %u: %s must wait %lld s after wrong passwords",
                   s->user_id, s->peer, (long long)((wait_ms + 999) / 1000));
        send_system_text(s, "Too many wrong announce passwords; try again later.", 255, 128, 0);
        return false;
    }
    // The order of the operands matters. The shared bucket is tried first; when it is empty, an
    // address with a wrong guess is refused before the reserve is touched, and any other address
    // takes its token from the reserve.
    if (!token_bucket_take(&server_state.password_checks, now_ms) &&
        (address_has_guessed_wrong(from) ||
         !token_bucket_take(&server_state.password_checks_reserved, now_ms))) {
        server_log_verbose("dropped Announce from user %u: password checks busy", s->user_id);
        send_system_text(s, "The server is busy; announce again later.", 255, 128, 0);
        return false;
    }
    return true;
}

// Goes from the cheap refusals to the password check, then broadcasts. The message is not const
// because the password in it is wiped once checked.
void handle_announce(Session *s, AnnounceMessage *m, int64_t now_ms)
{
    if (!session_logged_in(s)) {
        server_log_verbose("dropped Announce from %s: not logged in", s->peer);
        return;
    }
    // The same bucket as for SendText, so texts and announcements share one allowance per session.
    if (!token_bucket_take(&s->bucket, now_ms)) {
        rate_limited(s, "Announce", now_ms);
        return;
    }
    // Tested before announce_allowed_here, so a server without an announce password spends none of
    // its check budget.
    if (!server_state.config.announce.set) {
        server_log("refused announce from user %u: no announce password is configured", s->user_id);
        send_system_text(s, "Announcements are not enabled on this server.", 255, 128, 0);
        return;
    }
    if (!announce_allowed_here(s, now_ms)) return;
    AddressRecord *from = address_limits_find(&server_state.limits, session_address_key(s), now_ms);
    int right = password_check(&server_state.config.announce, m->password, m->password_length);
    // Wiped before the result is looked at, so the right and the wrong path both go on without the
    // clear password.
    password_wipe(m->password, (int)sizeof m->password);
    if (right) address_guess_right(from);
    if (!right) {
        address_guess_wrong(from, now_ms);
        // Two counts run side by side: this one belongs to the connection and closes it at the
        // limit, while address_guess_wrong records the guess against the address, where it delays
        // later tries from other connections too. A right password calls address_guess_right but
        // leaves this count as it is.
        s->wrong_passwords++;
        server_log("refused announce from user %u: wrong password (%d of %d)", s->user_id,
                   s->wrong_passwords, SERVER_WRONG_PASSWORDS_MAX);
        if (s->wrong_passwords >= SERVER_WRONG_PASSWORDS_MAX) {
            session_close(s, "five wrong announce passwords");
        } else {
            send_system_text(s, "Wrong announce password.", 255, 128, 0);
        }
        return;
    }
    // Filled in by the broadcast and then handed to the cluster hook, so both work from the same
    // message.
    SystemTextMessage text;
    session_broadcast_announcement(m->text, m->text_length, m->red, m->green, m->blue, &text);
    cluster_hook_announce(&text);
    server_log("announce by user %u (%d bytes)", s->user_id, m->text_length);
}

} // namespace

// Takes one record from the engine: finds its session, counts it, decodes it and passes it to the
// handler for its id. Handlers refuse by replying or by session_close and return nothing, so once
// a record is decoded the result is 0; -1 is left for an unknown session or a protocol error.
int server_record_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    Session *s = session_of(conn, serial);
    if (s == nullptr) return -1; // not one of ours: let the engine drop it
    server_counters.records_in++;
    server_counters.bytes_in += (uint64_t)length + 2;
    // Records that still arrive for a closing session are counted above but not decoded, and they
    // do not refresh last_record_ms.
    if (s->closing) return 0;
    s->last_record_ms = server_now_ms();
    ClientMessage m;
    int verdict = protocol_decode_client_message(payload, length, &m);
    if (verdict == PROTOCOL_DECODE_IGNORE) {
        server_log_verbose("dropped a record of %d bytes from %s: cut short", length, s->peer);
        return 0;
    }
    if (verdict == PROTOCOL_DECODE_ERROR) {
        int32_t id = 0;
        // The id is read from the raw payload just to name the record in the log. A payload under
        // four bytes has no whole id and keeps 0.
        if (length >= 4) qel_binary_pop_i4(payload, length, 0, &id);
        // Set by hand because this path does not go through session_close: the engine closes the
        // connection on the -1.
        s->close_reason = "protocol error";
        server_log("error: protocol error from %s (%s record of %d bytes, status %d); closing",
                   s->peer, protocol_message_name(id), length, m.status);
        return -1;
    }
    int64_t now_ms = server_now_ms();
    switch (m.id) {
    case PROTOCOL_ID_VERSION_CHECK: handle_version_check(s, &m.version_check); break;
    case PROTOCOL_ID_LOGIN: handle_login(s, &m.login); break;
    case PROTOCOL_ID_SEND_TEXT: handle_send_text(s, &m.send_text, now_ms); break;
    case PROTOCOL_ID_ANNOUNCE: handle_announce(s, &m.announce, now_ms); break;
    }
    // Clears the whole decoded message, since handle_announce can return before its own wipe, for
    // example when the sender is not logged in or is over the rate limit.
    password_wipe(&m, (int)sizeof m);
    return 0;
}
