// server_session: one accepted connection as the server sees it, the server's shared state,
// and delivery to a peer within its send space. Server thread only.
//
// Delivery policy, by what a message is worth to the peer:
// - the user list (UserJoined, UserLeft) is never dropped: a peer is brought up to date as
//   its send space allows, from a copy of what it was told (known ids per user slot) that it
//   holds only while it is behind: one that knows the whole list gives its copy back, and
//   what it knows is the table less the changes it has not been told (the user table keeps
//   their earlier ids). A few changes are told without a copy at all;
// - TextFrom is never dropped either: when it does not fit it is held (up to
//   SERVER_PENDING_TEXTS); a peer whose held texts make no progress for SERVER_STUCK_TEXT_MS,
//   or that would need more held, is closed as stuck (its client reconnects and is resent
//   the list);
// - ThirdPartyMessage, SystemText broadcasts and announcements are dropped for a peer that
//   lacks the room (they only decorate the globe) or that has texts waiting for room (they
//   would overtake them), and so is everything sent to a closing peer;
// - ThirdPartyMessage, and the UserJoined and UserLeft of a change to a list the peer already
//   has, are held for up to SERVER_FLIGHT_HOLD_MS (flight_hold.h) and go out in front of the
//   next other record to the peer, so every peer gets its records in the order they were
//   made, and a crowd of logins costs one write per peer per window rather than a send per
//   login. Each peer's window ends at its own slot of the hold time, so that one text does
//   not make every peer due in the same heartbeat; held list records leave sooner, once no
//   list record has been held for SERVER_LIST_REST_MS (the crowd has passed). Room is
//   counted net of what is held, so the held flights always fit when they go out and still
//   leave SERVER_REPLY_RESERVE free.
#ifndef PARVELA_SERVER_SESSION_H
#define PARVELA_SERVER_SESSION_H

#include "engine/include/qel.h"
#include "protocol/messages.h"
#include "server/address_counts.h"
#include "server/address_limits.h"
#include "server/ban_list.h"
#include "server/demo_users.h"
#include "server/flight_hold.h"
#include "server/flight_pages.h"
#include "server/server.h"
#include "server/token_bucket.h"
#include "server/user_table.h"

#include <stdint.h>

// The lists of sessions not logged in yet: handshakes that still run, and connections past
// theirs (or without one).
#define UNFINISHED_HANDSHAKING 0
#define UNFINISHED_CONNECTED   1
#define UNFINISHED_LISTS       2

// The longest peer text: "[" an IPv6 address of eight full groups "]:" and a port.
#define SESSION_PEER_TEXT 48

// The small fields sit in pairs, so that an IPv6 peer's longer texts cost no padding.
struct Session {
    conn_t conn;
    int in_use;
    int tls;                      // came in over the TLS port
    char peer[SESSION_PEER_TEXT]; // "address:port" ("[address]:port") for log lines
    // The peer's address as the ban list compares it: IPv6, or IPv4 as ::ffff:a.b.c.d.
    unsigned char address[16];
    int64_t accepted_ms;
    int64_t last_record_ms; // a whole record, not just bytes: a trickle keeps nobody alive
    int64_t closing_ms;
    const char *close_reason; // why the server closed it (null: the peer or the engine did)
    int closing;
    int engine_reason; // the close reason the engine reported
    int32_t user_slot; // -1 until logged in
    // Not logged in yet: in a list of such sessions (1 + UNFINISHED_*; 0: none), oldest first
    // (admission.h).
    int unfinished;
    int handshaking; // its TLS handshake or key exchange still runs (no acceptwatcher yet)
    int32_t unfinished_prev, unfinished_next; // session indices, -1: none
    AddressKey address_key;                   // what the unfinished count goes by
    uint32_t user_id;
    TokenBucket bucket;
    int64_t last_warning_ms;
    int warned;
    int32_t wrong_passwords;
    // What the peer has been told: the id it knows in each user slot (0: none), while it is
    // behind; null once it knows the list as of change_cursor.
    uint32_t *known;
    uint64_t change_cursor; // next entry of the user table's change ring to replay
    int motd_pending;
    int32_t pending_count;
    int64_t pending_progress_ms; // last time a held text went out (or the first was held)
    int32_t flush_slot_ms;       // where in each hold window its held records fall due
    int32_t scan_cursor;         // next slot of a full rescan, -1 when none runs
    int64_t slot_due_ms;         // when they do, for the oldest of them coming at
    int64_t slot_due_since;      // this time (0, 0: not worked out)
    int32_t held_list;           // list records among the held flights
    uint32_t dropped;            // optional messages dropped for lack of room
    // The engine's send space when last asked, less what was written since: a floor of the
    // real one (only our writes take space, the engine's sends give it back), so that a
    // broadcast asks the engine only for a peer that looks short, not for every peer; each
    // ask reads a connection record that a walk over a thousand peers has pushed out of
    // the cache. -1: not known.
    int32_t send_space_floor;
    uint32_t space_asked_beat; // the heartbeat in which the engine was last asked
    // ThirdPartyMessage and list records not yet written; the bytes are in flight_pages.
    FlightHold flights;
    // The large area last, so that a walk over every peer reads the fields above together.
    TextFromMessage pending[SERVER_PENDING_TEXTS];
};

struct Server {
    int running;
    ServerConfig config;
    tcpcontext *context;     // plain port, null with --no-plain
    tcpcontext *tls_context; // TLS port, null without --tls-listen
    Session *sessions;
    int32_t session_capacity;
    FlightPages flight_pages; // the sessions' held-flight bytes, by session index
    UserTable users;
    DemoUsers demo;
    int demo_running;
    TokenBucket password_checks;          // the share any peer may use
    TokenBucket password_checks_reserved; // only for addresses without wrong guesses
    AddressLimits limits;
    // Sessions taken; the unfinished ones, oldest first, and their count per address.
    int32_t sessions_in_use;
    int32_t unfinished_head[UNFINISHED_LISTS], unfinished_tail[UNFINISHED_LISTS]; // -1: none
    AddressCounts unfinished_counts;
    int64_t flights_due_ms; // the earliest time a peer's held flights must leave
    int64_t list_held_ms;   // when a list record was last held for any peer
    // When a walk last found the user list changed, and the change count it found.
    int64_t list_changed_ms;
    uint64_t list_changes_seen;
    int32_t list_copies; // sessions that hold a copy of the user list
    // The last walk of the tick over every session: its time, the user list's change count
    // when it began, and whether a session needs one in every heartbeat (its records wait
    // for room). A walk goes in pieces (see SERVER_FLUSHES_PER_BEAT): the session where the
    // next piece starts (0: none is under way) and the change count the walk began with.
    int64_t walked_ms;
    uint64_t walked_changes;
    int tick_wanted;
    int32_t walk_cursor;
    uint64_t walk_changes;
    // What the flight rate still allows, in thousandths of a flight record (below 0: the
    // last flight shown went past it), as of that millisecond; the flights left out.
    int64_t flight_allowance;
    int64_t flight_allowance_ms;
    uint64_t flights_left_out;
    BanList bans; // from --ban-file; replaced whole at a reload
    // The SHA-256 (hex) of the certificate the TLS port serves to new handshakes ("": none
    // or unreadable), so that a reload knows whether it got a new one.
    char tls_fingerprint[65];
};

extern Server server_state;

// The session of a live connection handle, or null.
Session *session_of(qel_conn *conn, uint32_t serial);
int session_logged_in(const Session *s);

// 1 when the session's peer came over IPv6 (an IPv4 peer of a port of both families: 0).
int session_peer_ipv6(const Session *s);
// What the per-address limits count the session's peer by (an IPv6 peer by its /64).
AddressKey session_address_key(const Session *s);
// The ban that holds now for the session's peer address or this nickname, or null.
const Ban *session_ban(const Session *s, const char *nickname, int nickname_length);

// Closes the connection once (the reason is logged); the user leaves the globe at once.
void session_close(Session *s, const char *reason);
// The user (if any) leaves the globe: UserLeft goes to everyone, a logout line is logged.
void session_end_login(Session *s, const char *reason);

// Takes a list copy for a session that is logging in or has fallen behind (0, or -1 when
// there is no memory for it) and gives it back (at logout, or once it knows the list and the
// list has rested).
int session_take_known(Session *s);
void session_give_back_known(Session *s);
// Gives the list copy of a peer that knows the whole list back once the list has not changed
// for SERVER_LIST_COPY_REST_MS.
void session_rest_known(Session *s, int64_t now_ms);
// Starts telling the peer the whole user list (after its login).
void session_start_full_list(Session *s);
// Brings the peer's user list up to date as far as its send space allows; then the motd.
void session_sync(Session *s);
// Whether the session has records that wait for send space (held texts, the list or its
// changes, the greeting), which the tick must try again in every heartbeat.
int session_waits_for_room(const Session *s);
// Sends held texts while they fit; closes the peer when they are stuck.
void session_flush_pending(Session *s, int64_t now_ms);
// Writes the held flights (in one piece) when they are due; notes when they will be.
void session_tick_flights(Session *s, int64_t now_ms);
// Writes the held flights now. Every other write to the peer comes after this.
void session_flush_flights(Session *s);
// Forgets the held flights of a peer that is closed or gone (counted as dropped).
void session_drop_flights(Session *s);
// Gives the pages of the held-flight buffer back once it and the buffers sharing its pages
// have held nothing for SERVER_FLIGHT_REST_MS.
void session_rest_flights(Session *s, int64_t now_ms);

// A direct reply to this peer's own record (always fits: the engine parses only with
// SERVER_REPLY_RESERVE free). Returns the writer's result.
int session_send_reply(Session *s, const unsigned char *payload, int length);
// An optional message: sent when it fits beside the reserve, else counted as dropped.
void session_send_optional(Session *s, const unsigned char *payload, int length);
// TextFrom: sent now, or held (see the policy above).
void session_deliver_text(Session *s, const TextFromMessage *m, int64_t now_ms);
// A ThirdPartyMessage: held for the peer (see the policy above), or dropped like an optional
// message when it does not fit.
void session_send_flight(Session *s, const unsigned char *payload, int length, int64_t now_ms);
// An optional message to every logged-in session except the one given (null for none).
void session_broadcast_optional(const unsigned char *payload, int length, const Session *except);
// An announcement: the text (length bytes, at most PROTOCOL_TEXT_MAX) in its colour as a
// SystemText, offered to every logged-in session like an optional message. Fills *sent, when
// given, with the record that went out.
void session_broadcast_announcement(const char *text, int length, uint8_t red, uint8_t green,
                                    uint8_t blue, SystemTextMessage *sent);
// A ThirdPartyMessage to every logged-in session except the one given (null for none).
void session_broadcast_flight(const unsigned char *payload, int length, const Session *except,
                              int64_t now_ms);

// The SHA-256 of a PEM file's first certificate as hex into out (65 bytes); "" when unreadable.
void certificate_fingerprint(const char *path, char *out, int size);

// Lets the demo users join (server_demo.cpp); called by server_start when they are wanted.
void server_demo_start(void);

#endif
