// admission: the session of a new connection, the per-address cap on unfinished ones, and
// the room made for a newcomer when every session is taken.
#include "server/admission.h"

#include "server/server_log.h"

#include <stdio.h>
#include <string.h>

namespace
{

int32_t index_of(const Session *s)
{
    return (int32_t)(s - server_state.sessions);
}

Session *free_session(void)
{
    if (server_state.sessions_in_use >= server_state.session_capacity) return nullptr;
    for (int i = 0; i < server_state.session_capacity; i++)
        if (!server_state.sessions[i].in_use) return &server_state.sessions[i];
    return nullptr;
}

// The session's peer: its text for log lines and its address as the ban list compares it.
void describe_peer(qel_conn *conn, uint32_t serial, Session *s)
{
    qel_address_t address;
    uint16_t port = 0;
    ban_address_from_ipv4(0, s->address); // 0.0.0.0 for a peer the engine cannot name
    if (qel_conn_get_peer_address(conn, serial, &address, &port) != 0) {
        snprintf(s->peer, sizeof s->peer, "unknown peer");
        return;
    }
    char text[QEL_ADDRESS_TEXT_MAX] = "?";
    qel_address_text(&address, text, (int)sizeof text);
    bool ipv6 = address.length == 16;
    snprintf(s->peer, sizeof s->peer, ipv6 ? "[%s]:%u" : "%s:%u", text, (unsigned)port);
    if (ipv6) {
        memcpy(s->address, address.bytes, 16);
    } else {
        uint32_t ipv4 = 0;
        memcpy(&ipv4, address.bytes, 4);
        ban_address_from_ipv4(ipv4, s->address);
    }
}

void link(Session *s, int list)
{
    Server *st = &server_state;
    s->unfinished = list + 1;
    s->unfinished_prev = st->unfinished_tail[list];
    s->unfinished_next = -1;
    if (st->unfinished_tail[list] >= 0)
        st->sessions[st->unfinished_tail[list]].unfinished_next = index_of(s);
    else
        st->unfinished_head[list] = index_of(s);
    st->unfinished_tail[list] = index_of(s);
}

void unlink(Session *s)
{
    Server *st = &server_state;
    if (s->unfinished == 0) return;
    int list = s->unfinished - 1;
    if (s->unfinished_prev >= 0)
        st->sessions[s->unfinished_prev].unfinished_next = s->unfinished_next;
    else
        st->unfinished_head[list] = s->unfinished_next;
    if (s->unfinished_next >= 0)
        st->sessions[s->unfinished_next].unfinished_prev = s->unfinished_prev;
    else
        st->unfinished_tail[list] = s->unfinished_prev;
    s->unfinished = 0;
}

void leave_unfinished(Session *s)
{
    if (s->unfinished == 0) return;
    unlink(s);
    address_counts_remove(&server_state.unfinished_counts, s->address_key);
}

// Closes the oldest unfinished connection, one whose handshake still runs first: it has shown
// nothing of a client yet, while one past its handshake has done real work. Its session is
// free afterwards. Null when there is none (every session belongs to a user).
Session *make_room(void)
{
    Server *st = &server_state;
    int list = st->unfinished_head[UNFINISHED_HANDSHAKING] >= 0 ? UNFINISHED_HANDSHAKING
                                                                : UNFINISHED_CONNECTED;
    if (st->unfinished_head[list] < 0) return nullptr;
    Session *oldest = &st->sessions[st->unfinished_head[list]];
    oldest->close_reason = "the server is full: made room for a newer connection";
    if (!oldest->handshaking)
        server_log_verbose("closing %s: %s", oldest->peer, oldest->close_reason);
    qel_conn_free(oldest->conn.conn, 0, 0);
    return oldest->in_use ? nullptr : oldest;
}

void open_session(Session *s, const Session *peer, qel_conn *conn, uint32_t serial, int32_t *index)
{
    memset(s, 0, sizeof *s); // its list copy went back at its logout
    s->in_use = 1;
    server_state.sessions_in_use++;
    s->conn = {conn, serial};
    memcpy(s->peer, peer->peer, sizeof s->peer);
    memcpy(s->address, peer->address, sizeof s->address);
    s->user_slot = -1;
    s->scan_cursor = -1;
    s->send_space_floor = -1;
    s->handshaking = 1;
    s->accepted_ms = server_now_ms();
    s->last_record_ms = s->accepted_ms;
    token_bucket_init(&s->bucket, server_state.config.options.rate_per_second,
                      server_state.config.options.rate_burst, s->accepted_ms);
    *index = index_of(s);
    // Neighbours in the table get slots 7 ms apart (mod the hold time), so their held records
    // fall due in different heartbeats.
    s->flush_slot_ms = (*index * 7) % SERVER_FLIGHT_HOLD_MS;
    // The buffer may still hold the pages an earlier session of this slot wrote.
    s->flights.bytes = flight_pages_buffer(&server_state.flight_pages, *index);
    s->flights.touched = 1;
    s->flights.emptied_ms = s->accepted_ms;
    s->address_key = session_address_key(s);
    link(s, UNFINISHED_HANDSHAKING);
    address_counts_add(&server_state.unfinished_counts, s->address_key);
}

} // namespace

int admission_create(int32_t sessions)
{
    for (int list = 0; list < UNFINISHED_LISTS; list++) {
        server_state.unfinished_head[list] = -1;
        server_state.unfinished_tail[list] = -1;
    }
    server_state.sessions_in_use = 0;
    return address_counts_create(&server_state.unfinished_counts, sessions);
}

void admission_destroy(void)
{
    address_counts_destroy(&server_state.unfinished_counts);
}

int admission_admit(qel_conn *conn, uint32_t serial)
{
    int32_t size = 0;
    int32_t *index = static_cast<int32_t *>(qel_conn_get_state_buffer(conn, serial, &size));
    if (index == nullptr) return -1;
    *index = -1;
    Session peer = {};
    describe_peer(conn, serial, &peer);
    int32_t cap = server_state.config.options.pending_per_address;
    if (cap > 0 &&
        address_counts_get(&server_state.unfinished_counts, session_address_key(&peer)) >= cap) {
        server_log_verbose("refused %s: %d connections of that address have not logged in",
                           peer.peer, cap);
        return -1;
    }
    Session *s = free_session();
    if (s == nullptr) s = make_room();
    if (s == nullptr) {
        server_log("error: no session for a new connection; refusing it");
        return -1;
    }
    open_session(s, &peer, conn, serial, index);
    return 0;
}

void admission_connected(Session *s)
{
    s->handshaking = 0;
    if (s->unfinished == 0) return;
    unlink(s);
    link(s, UNFINISHED_CONNECTED);
}

void admission_logged_in(Session *s)
{
    leave_unfinished(s);
}

void admission_release(Session *s)
{
    leave_unfinished(s);
    server_state.sessions_in_use--;
}
