// server_session: closing, the per-peer user list, held texts, held flights and optional
// sends.
#include "server/server_session.h"

#include "protocol/send.h"
#include "server/server_log.h"
#include "server/server_metrics.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

Server server_state;

namespace
{

// The largest UserJoined record (nickname at its limit) with its 2-byte length.
const int member_record_max = 2 + 4 + 4 + 1 + PROTOCOL_NICKNAME_MAX + 4 + 4 + 4 + 3;

// Whether the next record of `needed` bytes has send space: what the engine has free, less
// the held flights that go out in front of it. The floor answers when it is enough; else the
// engine is asked, for an optional record at most once a heartbeat: under overload most
// peers are short of room, each text's flight would ask for every one of them, and every
// ask reads a connection record that is cold by then.
bool has_room(Session *s, int needed, bool optional = false)
{
    if (s->closing) return false;
    if (s->send_space_floor >= 0 && s->send_space_floor - s->flights.used >= needed) return true;
    uint32_t beat = qel_heartbeat_count();
    if (optional && s->send_space_floor >= 0 && s->space_asked_beat == beat) return false;
    int writable = qel_conn_writable(s->conn.conn, s->conn.serial);
    s->send_space_floor = writable > 0 ? writable : 0;
    s->space_asked_beat = beat;
    return s->send_space_floor - s->flights.used >= needed;
}

// Keeps the send-space floor true after a write of `written` bytes (or a failed one).
void note_written(Session *s, int written)
{
    if (written < 0 || s->send_space_floor < written)
        s->send_space_floor = -1;
    else
        s->send_space_floor -= written;
}

// Every record to a peer passes here: the held flights first, so that nothing overtakes them.
int session_write(Session *s, const unsigned char *payload, int length)
{
    if (length < 0) return length; // a pack failure passed straight on
    session_flush_flights(s);
    int written = protocol_send_payload(s->conn, payload, length);
    note_written(s, written);
    if (written > 0) {
        server_counters.records_out++;
        server_counters.bytes_out += (uint64_t)length + 2;
    }
    return written;
}

// Room for an optional record of this length beside the reserve, with no held text that it
// would overtake; else it is counted as dropped.
int optional_fits(Session *s, int length, int64_t now_ms)
{
    if (!session_logged_in(s) || s->closing || length < 0) return 0;
    if (s->pending_count > 0) session_flush_pending(s, now_ms);
    if (s->closing) return 0;
    if (s->pending_count > 0 || !has_room(s, length + 2 + SERVER_REPLY_RESERVE, true)) {
        s->dropped++;
        server_counters.records_dropped++;
        return 0;
    }
    return 1;
}

// When the held flights fall due at the peer's slot, worked out once per oldest flight: the
// tick asks for every peer in every heartbeat.
int64_t slot_due(Session *s)
{
    if (s->flights.used == 0) return INT64_MAX;
    if (s->slot_due_since != s->flights.since_ms || s->slot_due_ms == 0) {
        s->slot_due_ms = flight_hold_due_in_slot(&s->flights, s->flush_slot_ms);
        s->slot_due_since = s->flights.since_ms;
    }
    return s->slot_due_ms;
}

int64_t flights_due(Session *s)
{
    int64_t due = slot_due(s);
    if (s->held_list > 0) {
        int64_t rested = server_state.list_held_ms + SERVER_LIST_REST_MS;
        if (rested < due) due = rested;
    }
    return due;
}

void note_flights_due(Session *s)
{
    int64_t due = flights_due(s);
    if (due < server_state.flights_due_ms) server_state.flights_due_ms = due;
}

// A record that may wait with the held flights (a list change the peer gets in its window).
// The caller made sure that it fits beside what is held.
void hold_record(Session *s, const unsigned char *payload, int length)
{
    if (length < 0) return;
    FlightHold *h = &s->flights;
    if (!flight_hold_fits(h, length)) session_flush_flights(s);
    int64_t now_ms = server_now_ms();
    if (flight_hold_add(h, payload, length, now_ms) != 0) {
        session_write(s, payload, length);
        return;
    }
    s->held_list++;
    server_state.list_held_ms = now_ms;
    note_flights_due(s);
}

// A list record: held while the peer only replays changes to a list it has, written at
// once while it is still being sent the whole list.
void send_list_record(Session *s, const unsigned char *payload, int length)
{
    if (s->scan_cursor < 0)
        hold_record(s, payload, length);
    else
        session_write(s, payload, length);
}

// Tells the peer what changed in one user slot where it was told of the user told (0: no
// one): UserLeft for him, UserJoined for who is there now. Returns the id it knows there
// now. The caller made sure two records fit.
uint32_t tell_slot(Session *s, int slot, uint32_t told)
{
    const User *u = &server_state.users.slots[slot];
    uint32_t current = u->id;
    if (told == current) return told;
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    if (told != 0) {
        UserLeftMessage left = {told};
        send_list_record(s, area, protocol_pack_user_left(area, (int)sizeof area, &left));
    }
    if (current != 0) send_list_record(s, u->joined, u->joined_length);
    return current;
}

void sync_slot(Session *s, int slot)
{
    s->known[slot] = tell_slot(s, slot, s->known[slot]);
}

// Whether change n (pending for the peer) is the first of its pending ones to its slot.
bool first_pending_change(const Session *s, uint64_t n)
{
    const UserTable *t = &server_state.users;
    int32_t slot = t->undo_slot[n % USER_UNDO_RING];
    for (uint64_t m = s->change_cursor; m < n; m++)
        if (t->undo_slot[m % USER_UNDO_RING] == slot) return false;
    return true;
}

// A peer without a copy that knows the list as of its change cursor and has a few changes
// to hear, with room for all of them: what it knows in each changed slot is that slot's id
// before the first of those changes. False when it needs its copy back.
bool catch_up_without_copy(Session *s)
{
    const UserTable *t = &server_state.users;
    uint64_t pending = t->change_count - s->change_cursor;
    if (pending == 0) return true;
    if (pending > SERVER_CHANGES_WITHOUT_COPY ||
        !has_room(s, SERVER_REPLY_RESERVE + 2 * member_record_max * (int)pending))
        return false;
    for (uint64_t n = s->change_cursor; n < t->change_count; n++)
        if (first_pending_change(s, n))
            tell_slot(s, t->undo_slot[n % USER_UNDO_RING], t->undo_id[n % USER_UNDO_RING]);
    s->change_cursor = t->change_count;
    return true;
}

// Takes a copy again for a peer that has fallen behind: the table as it is, with the changes
// the peer has not heard of undone. False when they are no longer kept, or without memory.
bool copy_back(Session *s)
{
    const UserTable *t = &server_state.users;
    if (t->change_count - s->change_cursor > USER_UNDO_RING || session_take_known(s) != 0)
        return false;
    for (int32_t slot = 0; slot < t->capacity; slot++)
        s->known[slot] = t->slots[slot].id;
    for (uint64_t n = t->change_count; n-- > s->change_cursor;)
        s->known[t->undo_slot[n % USER_UNDO_RING]] = t->undo_id[n % USER_UNDO_RING];
    return true;
}

// The next slot to bring up to date, or -1 when the peer knows everything.
int next_slot(Session *s)
{
    const UserTable *t = &server_state.users;
    if (s->scan_cursor >= 0) {
        int slot = s->scan_cursor++;
        if (s->scan_cursor >= t->capacity) s->scan_cursor = -1;
        return slot;
    }
    if (s->change_cursor >= t->change_count) return -1;
    if (t->change_count - s->change_cursor > USER_CHANGE_RING) {
        // Too far behind for the ring: compare every slot once more instead.
        s->change_cursor = t->change_count;
        s->scan_cursor = 0;
        return next_slot(s);
    }
    return t->ring[s->change_cursor++ % USER_CHANGE_RING];
}

void send_motd(Session *s)
{
    const ServerOptions *o = &server_state.config.options;
    if (!s->motd_pending || s->scan_cursor >= 0) return;
    if (o->motd_length == 0) { // a reload took the greeting away meanwhile
        s->motd_pending = 0;
        return;
    }
    SystemTextMessage m = {};
    memcpy(m.text, o->motd, (size_t)o->motd_length + 1);
    m.text_length = o->motd_length;
    m.red = 255;
    m.green = 255;
    m.blue = 255;
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int length = protocol_pack_system_text(area, (int)sizeof area, &m);
    if (length > 0 && has_room(s, length + 2 + SERVER_REPLY_RESERVE)) {
        session_write(s, area, length);
        s->motd_pending = 0;
    }
}

void hold_text(Session *s, const TextFromMessage *m, int64_t now_ms)
{
    if (s->pending_count >= SERVER_PENDING_TEXTS) {
        server_counters.texts_left_out++;
        session_close(s, "cannot take its messages (send buffer full)");
        return;
    }
    if (s->pending_count == 0) s->pending_progress_ms = now_ms;
    s->pending[s->pending_count++] = *m;
    server_state.tick_wanted = 1;
}

} // namespace

Session *session_of(qel_conn *conn, uint32_t serial)
{
    int32_t size = 0;
    int32_t *index = static_cast<int32_t *>(qel_conn_get_state_buffer(conn, serial, &size));
    if (index == nullptr || size < (int32_t)sizeof(int32_t)) return nullptr;
    if (*index < 0 || *index >= server_state.session_capacity) return nullptr;
    Session *s = &server_state.sessions[*index];
    if (!s->in_use || s->conn.conn != conn || s->conn.serial != serial) return nullptr;
    return s;
}

int session_logged_in(const Session *s)
{
    return s->user_slot >= 0;
}

int session_peer_ipv6(const Session *s)
{
    static const unsigned char ipv4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return memcmp(s->address, ipv4_mapped, sizeof ipv4_mapped) != 0;
}

AddressKey session_address_key(const Session *s)
{
    if (session_peer_ipv6(s)) return address_key_of(s->address, 16);
    return address_key_of(s->address + 12, 4);
}

const Ban *session_ban(const Session *s, const char *nickname, int nickname_length)
{
    if (server_state.bans.count == 0) return nullptr;
    return ban_list_find(&server_state.bans, s->address, nickname, nickname_length, time(nullptr));
}

void session_end_login(Session *s, const char *reason)
{
    if (!session_logged_in(s)) return;
    User *u = &server_state.users.slots[s->user_slot];
    char nick[LOG_SAFE_NICKNAME];
    server_log("logout user %u \"%s\" from %s (%s)", u->id,
               log_safe_text(nick, (int)sizeof nick, u->nickname, u->nickname_length), s->peer,
               reason);
    if (server_state.demo_running) demo_users_forget(&server_state.demo, u->id);
    server_counters.users_online--;
    user_table_remove(&server_state.users, s->user_slot);
    s->user_slot = -1;
    s->user_id = 0;
    session_give_back_known(s);
}

int session_take_known(Session *s)
{
    if (s->known != nullptr) return 0;
    s->known =
        static_cast<uint32_t *>(malloc(sizeof(uint32_t) * (size_t)server_state.users.capacity));
    if (s->known == nullptr) return -1;
    server_state.list_copies++;
    return 0;
}

void session_give_back_known(Session *s)
{
    if (s->known == nullptr) return;
    free(s->known);
    s->known = nullptr;
    server_state.list_copies--;
}

void session_close(Session *s, const char *reason)
{
    if (s->closing) return;
    s->closing = 1;
    s->closing_ms = server_now_ms();
    s->close_reason = reason;
    session_drop_flights(s);
    if (session_logged_in(s)) {
        session_end_login(s, reason);
    } else {
        server_log("refused %s: %s", s->peer, reason);
    }
    qel_conn_close(s->conn.conn, s->conn.serial);
}

void session_start_full_list(Session *s)
{
    memset(s->known, 0, sizeof(uint32_t) * (size_t)server_state.users.capacity);
    s->scan_cursor = 0;
    s->change_cursor = server_state.users.change_count;
    s->motd_pending = server_state.config.options.motd_length > 0;
    server_state.tick_wanted = 1;
}

int session_waits_for_room(const Session *s)
{
    if (!s->in_use || s->closing) return 0;
    return s->pending_count > 0 ||
           (session_logged_in(s) && (s->scan_cursor >= 0 || s->motd_pending ||
                                     s->change_cursor < server_state.users.change_count));
}

void session_sync(Session *s)
{
    if (!session_logged_in(s) || s->closing) return;
    // Every broadcast passes here for every peer: a peer that knows the whole list costs no
    // engine call.
    if (s->scan_cursor < 0 && s->change_cursor >= server_state.users.change_count &&
        !s->motd_pending)
        return;
    if (s->known == nullptr && !catch_up_without_copy(s) && !copy_back(s)) {
        // What it knows is lost: its client reconnects and is told the list anew.
        session_close(s, "fell too far behind the user list");
        return;
    }
    while (s->known != nullptr && has_room(s, SERVER_REPLY_RESERVE + 2 * member_record_max)) {
        int slot = next_slot(s);
        if (slot < 0) break;
        sync_slot(s, slot);
    }
    // A caught-up peer keeps its copy for the next changes while the copies fit the budget.
    size_t copies =
        (size_t)server_state.list_copies * sizeof(uint32_t) * (size_t)server_state.users.capacity;
    if (s->scan_cursor < 0 && s->change_cursor >= server_state.users.change_count &&
        copies > SERVER_LIST_COPIES_KEPT_BYTES)
        session_give_back_known(s);
    send_motd(s);
}

void session_rest_known(Session *s, int64_t now_ms)
{
    if (s->known == nullptr || s->scan_cursor >= 0 ||
        s->change_cursor < server_state.users.change_count ||
        now_ms - server_state.list_changed_ms < SERVER_LIST_COPY_REST_MS)
        return;
    session_give_back_known(s);
}

void session_flush_pending(Session *s, int64_t now_ms)
{
    while (s->pending_count > 0 && !s->closing) {
        unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
        int length = protocol_pack_text_from(area, (int)sizeof area, &s->pending[0]);
        if (length < 0 || !has_room(s, length + 2)) break;
        session_write(s, area, length);
        server_counters.texts_sent++;
        memmove(&s->pending[0], &s->pending[1],
                sizeof s->pending[0] * (size_t)(--s->pending_count));
        s->pending_progress_ms = now_ms;
    }
    if (s->pending_count > 0 && now_ms - s->pending_progress_ms >= SERVER_STUCK_TEXT_MS)
        session_close(s, "took no message for 10 s (send buffer full)");
}

void session_tick_flights(Session *s, int64_t now_ms)
{
    int64_t due = flights_due(s);
    if (due <= now_ms) {
        session_flush_flights(s);
    } else if (due < server_state.flights_due_ms) {
        server_state.flights_due_ms = due;
    }
}

void session_flush_flights(Session *s)
{
    FlightHold *h = &s->flights;
    if (h->used == 0) return;
    // Room was counted net of these bytes, so they fit unless the peer is going.
    int written = s->closing ? -1 : qel_conn_write(s->conn.conn, s->conn.serial, h->bytes, h->used);
    note_written(s, written);
    uint32_t flights = (uint32_t)(h->count - s->held_list);
    if (written == h->used) {
        server_counters.records_out += (uint64_t)h->count;
        server_counters.bytes_out += (uint64_t)h->used;
        server_counters.flights_sent += flights;
    } else {
        s->dropped += flights;
        server_counters.records_dropped += flights;
    }
    flight_hold_clear(h, server_now_ms());
    s->held_list = 0;
}

void session_drop_flights(Session *s)
{
    s->dropped += (uint32_t)(s->flights.count - s->held_list);
    server_counters.records_dropped += (uint64_t)(s->flights.count - s->held_list);
    flight_hold_clear(&s->flights, server_now_ms());
    s->held_list = 0;
}

void session_rest_flights(Session *s, int64_t now_ms)
{
    if (!flight_hold_rested(&s->flights, now_ms)) return;
    Server *st = &server_state;
    int32_t first, last;
    flight_pages_span(&st->flight_pages, (int32_t)(s - st->sessions), &first, &last);
    for (int32_t i = first; i <= last; i++)
        if (st->sessions[i].in_use && st->sessions[i].flights.used > 0) return;
    flight_pages_release(&st->flight_pages, first);
    for (int32_t i = first; i <= last; i++)
        st->sessions[i].flights.touched = 0;
}

int session_send_reply(Session *s, const unsigned char *payload, int length)
{
    if (s->closing) return QEL_E_CLOSING;
    return session_write(s, payload, length);
}

void session_send_optional(Session *s, const unsigned char *payload, int length)
{
    if (optional_fits(s, length, server_now_ms())) session_write(s, payload, length);
}

void session_send_flight(Session *s, const unsigned char *payload, int length, int64_t now_ms)
{
    if (!optional_fits(s, length, now_ms)) return;
    FlightHold *h = &s->flights;
    if (!flight_hold_fits(h, length)) session_flush_flights(s);
    if (flight_hold_add(h, payload, length, now_ms) != 0) {
        session_write(s, payload, length); // larger than the whole buffer: no holding
        return;
    }
    // Full: another flight would not fit, so these need not wait for it.
    if (!flight_hold_fits(h, length)) {
        session_flush_flights(s);
    } else {
        note_flights_due(s);
    }
}

void session_deliver_text(Session *s, const TextFromMessage *m, int64_t now_ms)
{
    if (!session_logged_in(s) || s->closing) return;
    // The sender's UserJoined goes out first, so that the text can fly from his marker.
    session_sync(s);
    session_flush_pending(s, now_ms);
    if (s->closing) return;
    if (s->pending_count == 0) {
        unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
        int length = protocol_pack_text_from(area, (int)sizeof area, m);
        if (length > 0 && has_room(s, length + 2)) {
            // A text is what its addressee waits for: it leaves now, not after the flights
            // of this heartbeat's texts have been shown to everyone.
            if (session_write(s, area, length) > 0) {
                server_counters.texts_sent++;
                qel_conn_flush(s->conn.conn, s->conn.serial);
            }
            return;
        }
    }
    hold_text(s, m, now_ms);
}

void session_broadcast_optional(const unsigned char *payload, int length, const Session *except)
{
    for (int i = 0; i < server_state.session_capacity; i++) {
        Session *s = &server_state.sessions[i];
        if (!s->in_use || s == except || !session_logged_in(s)) continue;
        session_sync(s);
        session_send_optional(s, payload, length);
    }
}

void session_broadcast_announcement(const char *text, int length, uint8_t red, uint8_t green,
                                    uint8_t blue, SystemTextMessage *sent)
{
    SystemTextMessage m = {};
    memcpy(m.text, text, (size_t)length);
    m.text[length] = '\0';
    m.text_length = length;
    m.red = red;
    m.green = green;
    m.blue = blue;
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    int packed = protocol_pack_system_text(area, (int)sizeof area, &m);
    session_broadcast_optional(area, packed, nullptr);
    if (sent) *sent = m;
}

namespace
{

// Whether the flight rate leaves room for one more flight now. The allowance grows every
// millisecond and saves up at most one hold time's worth, so that under overload the flights
// that are shown spread evenly over time: counted per window of the hold time, the first
// texts of each window took the whole allowance at once, each showing its flight to every
// peer, and the texts behind them waited for all of it (at 5000 users, 80 flights of 5000
// records in a row, 10 ms). The first time a flight is left out, the operator hears of it.
bool flight_rate_allows(int64_t now_ms)
{
    Server *st = &server_state;
    int64_t rate = st->config.options.flight_rate;
    if (rate <= 0) return true;
    int64_t most = rate * SERVER_FLIGHT_HOLD_MS / 1000;
    if (now_ms != st->flight_allowance_ms) {
        int64_t passed = now_ms - st->flight_allowance_ms;
        if (passed < 0 || passed > SERVER_FLIGHT_HOLD_MS) passed = SERVER_FLIGHT_HOLD_MS;
        // Thousandths of a record, so that a rate below 1000 a second still grows each ms.
        st->flight_allowance += rate * passed;
        if (st->flight_allowance > most * 1000) st->flight_allowance = most * 1000;
        st->flight_allowance_ms = now_ms;
    }
    if (st->flight_allowance > 0) return true;
    if (st->flights_left_out++ == 0)
        server_log("note: more flights than --flight-rate %lld a second; the rest are not shown",
                   (long long)rate);
    return false;
}

} // namespace

void session_broadcast_flight(const unsigned char *payload, int length, const Session *except,
                              int64_t now_ms)
{
    if (!flight_rate_allows(now_ms)) return;
    int64_t shown = 0;
    for (int i = 0; i < server_state.session_capacity; i++) {
        Session *s = &server_state.sessions[i];
        if (!s->in_use || s == except || !session_logged_in(s)) continue;
        // The sender's UserJoined goes first, so that the flight can start from his marker.
        session_sync(s);
        session_send_flight(s, payload, length, now_ms);
        shown++;
    }
    server_state.flight_allowance -= shown * 1000;
}
