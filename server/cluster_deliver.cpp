// cluster_deliver: remote texts, flights and announcements to local peers.
#include "server/cluster_deliver.h"

#include "protocol/send.h"
#include "server/server_log.h"
#include "server/server_session.h"

#include <string.h>

// Hands messages from other nodes to the sessions here. The session field of a user's slot picks
// the way of a text: USER_REMOTE drops it, USER_NO_SESSION leaves it to the demo, and anything
// else is an index into server_state.sessions. A flight or an announcement is broadcast instead,
// the flight without its addressee.
void cluster_deliver_text(const ClusterMessage *m)
{
    int slot = user_table_find(&server_state.users, m->to);
    const User *to = slot >= 0 ? &server_state.users.slots[slot] : nullptr;
    if (to == nullptr || to->session == USER_REMOTE) {
        server_log_verbose("dropped a text from user %u: no user %u here", m->from, m->to);
        return;
    }
    int64_t now_ms = server_now_ms();
    server_log_verbose("text from user %u of node %u to user %u (%d bytes)", m->from, m->node,
                       m->to, m->text_length);
    if (to->session == USER_NO_SESSION) {
        if (server_state.demo_running)
            demo_users_message(&server_state.demo, m->to, m->from, now_ms);
        return;
    }
    TextFromMessage text = {};
    text.sender = m->from;
    // The extra byte is the terminator, which text_length does not count.
    memcpy(text.text, m->text, (size_t)m->text_length + 1);
    text.text_length = m->text_length;
    session_deliver_text(&server_state.sessions[to->session], &text, now_ms);
}

// The flight is packed once and the same bytes serve the whole broadcast.
void cluster_deliver_flight(const ClusterMessage *m)
{
    int slot = user_table_find(&server_state.users, m->to);
    const Session *except = nullptr;
    // Without a session here for the addressee, as when he is on a third server, except stays null
    // and nobody is left out.
    if (slot >= 0 && server_state.users.slots[slot].session >= 0)
        except = &server_state.sessions[server_state.users.slots[slot].session];
    ThirdPartyMessage flight = {m->from, m->to, m->red, m->green, m->blue};
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_third_party_message(area, (int)sizeof area, &flight);
    session_broadcast_flight(area, length, except, server_now_ms());
}

void cluster_deliver_announce(const ClusterMessage *m)
{
    session_broadcast_announcement(m->text, m->text_length, m->red, m->green, m->blue, nullptr);
    server_log("announce from node %u (%d bytes)", m->node, m->text_length);
}
