// server_demo: the server's side of the demo users: their hooks into the user table and the
// delivery rules.
#include "protocol/send.h"
#include "server/cluster_hooks.h"
#include "server/server_log.h"
#include "server/server_session.h"

#include <string.h>

namespace
{

// Enters a user that has no connection: USER_NO_SESSION stands where handle_login puts a session
// index. Returns the new user's id, or 0 when the table gives no slot.
uint32_t demo_join(const City *city, uint8_t red, uint8_t green, uint8_t blue)
{
    int slot = user_table_add(&server_state.users, USER_NO_SESSION, city->name, city->name_length,
                              city->longitude, city->latitude, red, green, blue);
    if (slot < 0) return 0;
    server_log_verbose("demo user %u \"%s\" joined", server_state.users.slots[slot].id, city->name);
    return server_state.users.slots[slot].id;
}

void demo_leave(uint32_t id)
{
    int slot = user_table_find(&server_state.users, id);
    if (slot < 0) return;
    server_log_verbose("demo user %u left", id);
    user_table_remove(&server_state.users, slot);
}

void demo_flight(uint32_t from, uint32_t to, uint8_t red, uint8_t green, uint8_t blue)
{
    ThirdPartyMessage flight = {from, to, red, green, blue};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_third_party_message(area, (int)sizeof area, &flight);
    // No session is left out, since no text travels with this flight and so nobody is its
    // addressee.
    session_broadcast_flight(area, length, nullptr, server_now_ms());
    cluster_hook_flight(from, to, red, green, blue);
}

// Sends a text along one of three ways: to the addressee's session here, through the cluster hook
// for a USER_REMOTE addressee, or nowhere for any other user. The flight is broadcast in all three
// cases, in the sender's colour.
void demo_text(uint32_t from, uint32_t to, const char *text, int length)
{
    int from_slot = user_table_find(&server_state.users, from);
    int to_slot = user_table_find(&server_state.users, to);
    // Either user may be missing from the table by now. The bound on length must come before the
    // memcpy and the terminator written at text[length], which rely on it.
    if (from_slot < 0 || to_slot < 0 || length < 0 || length > PROTOCOL_TEXT_MAX) return;
    const User *sender = &server_state.users.slots[from_slot];
    const User *addressee = &server_state.users.slots[to_slot];
    Session *target =
        addressee->session >= 0 ? &server_state.sessions[addressee->session] : nullptr;
    server_log_verbose("demo user %u wrote to user %u (%d bytes)", from, to, length);
    if (target != nullptr) {
        TextFromMessage m = {};
        m.sender = from;
        memcpy(m.text, text, (size_t)length);
        m.text[length] = '\0';
        m.text_length = length;
        session_deliver_text(target, &m, server_now_ms());
    } else if (addressee->session == USER_REMOTE) {
        cluster_hook_text(from, to, text, length);
    }
    ThirdPartyMessage flight = {from, to, sender->red, sender->green, sender->blue};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int packed = protocol_pack_third_party_message(area, (int)sizeof area, &flight);
    // The session that got the text is left out of the broadcast; a null target leaves nobody out.
    session_broadcast_flight(area, packed, target, server_now_ms());
    cluster_hook_flight(from, to, sender->red, sender->green, sender->blue);
}

// Picks one logged-in user in two passes: count them, then walk to the chosen one. With random 7
// and 3 users, pick is 1, so the first match is passed over and the second returned. Both passes
// must test the same conditions, or pick would not match the count.
uint32_t demo_real_user(uint32_t random)
{
    int real = 0;
    for (int i = 0; i < server_state.session_capacity; i++) {
        const Session *s = &server_state.sessions[i];
        if (s->in_use && !s->closing && session_logged_in(s)) real++;
    }
    // Also keeps the remainder below from dividing by zero.
    if (real == 0) return 0;
    int pick = (int)(random % (uint32_t)real);
    for (int i = 0; i < server_state.session_capacity; i++) {
        const Session *s = &server_state.sessions[i];
        if (!s->in_use || s->closing || !session_logged_in(s)) continue;
        if (pick-- == 0) return s->user_id;
    }
    return 0;
}

} // namespace

void server_demo_start(void)
{
    // Static, so the pointer given to demo_users_start stays valid after this function returns.
    static const DemoHooks hooks = {demo_join, demo_leave, demo_text, demo_flight, demo_real_user};
    const ServerConfig *c = &server_state.config;
    if (c->cities == nullptr || c->cities->count == 0) return;
    int32_t wanted = c->options.demo_users;
    if (wanted > c->cities->count) {
        server_log("only %d cities for %d demo users; starting %d", c->cities->count, wanted,
                   c->cities->count);
        wanted = c->cities->count;
    }
    demo_users_start(&server_state.demo, &hooks, c->cities, wanted, c->seed, server_now_ms(),
                     c->options.demo_interval_scale);
    // From here on handle_send_text hands texts for users without a session to the demo users.
    server_state.demo_running = 1;
    server_log("%d demo users are on the globe", server_state.demo.count);
}
