// server: the reference server parvela-server on the qel engine: one listening context, the
// users, the message rules, the limits that keep it alive and the demo users. One server per
// process; every call is made from the thread that runs qel_heartbeat.
//
// Life: server_engine_settings before qel_initialize; server_start; then, in a loop,
// qel_heartbeat and server_tick; server_stop. Every timer reads the engine clock, so a test
// that installs a clock source (qel_set_clock_source) moves the server's time too.
#ifndef PARVELA_SERVER_H
#define PARVELA_SERVER_H

#include "engine/include/qel.h"
#include "server/announce_password.h"
#include "server/cities.h"
#include "server/server_options.h"

#include <stddef.h>
#include <stdint.h>

// Limits and timers.
#define SERVER_LOGIN_TIMEOUT_MS 10000  // a connection must log in within this time
#define SERVER_IDLE_TIMEOUT_MS  300000 // no record received for this long: closed
// The engine's own idle and close time-out, a backstop behind the server's timers.
#define SERVER_ENGINE_TIMEOUT_S    330
#define SERVER_CLOSE_GRACE_MS      10000 // a closed peer that will not read its last bytes
#define SERVER_STUCK_TEXT_MS       10000 // a peer that takes no TextFrom for this long: closed
#define SERVER_WARNING_INTERVAL_MS 10000 // at most one rate-limit warning per connection
#define SERVER_WRONG_PASSWORDS_MAX 5
// PBKDF2 checks per second, the whole server: a share any peer may use, and a reserve only
// for peers whose address has no wrong password on record (the operator's own, typically),
// so that guessers cannot keep a right password out.
#define SERVER_PASSWORD_CHECKS          15
#define SERVER_PASSWORD_CHECKS_RESERVED 5
#define SERVER_PENDING_TEXTS            8  // TextFrom records held for a peer whose buffer is full
#define SERVER_CHANGES_WITHOUT_COPY     16 // list changes a peer is told without a list copy
// ThirdPartyMessage records wait per peer for at most this long, so that the flights of many
// texts leave in one send (flight_hold.h): a send to a peer costs far more than the bytes it
// carries, and a flight that takes seconds over the globe does not show 100 ms of delay.
// 2048 bytes hold about 100 of them: up to about 1000 texts a second the window decides when
// they go, above that a full buffer.
#define SERVER_FLIGHT_HOLD_MS 100
#define SERVER_FLIGHT_BUFFER  2048
// Held list records leave once no list record has been held for this long: a lone login
// shows at once, while a stream of logins shares one write per peer and window instead of
// costing a send to every peer for each login.
#define SERVER_LIST_REST_MS 5
// A session's held-flight buffer goes back to the system once it has held nothing for this
// long (and neither have the sessions sharing its page): long enough that a peer with
// flights every second keeps its buffer, short enough that a login storm leaves nothing.
#define SERVER_FLIGHT_REST_MS 2000
// A peer that has caught up keeps its list copy until the list has not changed for this
// long: in a login storm peers fall behind again and again, and a copy rebuilt from the
// whole table each time cost more than the logins themselves.
#define SERVER_LIST_COPY_REST_MS 1000
// ...as long as all the copies held take at most this much: at 10,000 users every peer
// keeping one would hold 400 MB through the storm.
#define SERVER_LIST_COPIES_KEPT_BYTES (32 * 1024 * 1024)
// Sessions whose held records a piece of the tick's walk hands to the engine; the walk goes
// on after the next heartbeat has sent them and read what came in meanwhile. Two, not eight:
// a text that comes during a walk then waits behind two sends, not eight (bench/server_load
// at 1000 users: the texts' p99 from 1.57 to 1.19 x ngircd's, at 5000 from 0.71 to 0.59 x,
// the CPU the same).
#define SERVER_FLUSHES_PER_BEAT 2
// Connections beyond --max-users that are still taken, so that a login over the limit is
// answered with LoginResult 3 (server full) instead of a reset or silence: an eighth of the
// users, at least this many.
#define SERVER_OVERFLOW_MIN 128
// The demo users act on their own timers; the loop looks at them this often.
#define SERVER_DEMO_STEP_MS 10

// Engine buffers of one connection. Client records are at most 171 bytes; 4096 bytes of send
// space move a 1000-user list in about 20 heartbeats.
#define SERVER_RECV_BUFFER 1024
#define SERVER_SEND_BUFFER 4096
// Records are parsed only while this much send space is free, so that every direct reply
// (VersionReply, LoginResult, a warning) fits; broadcasts and the user list leave it free.
#define SERVER_REPLY_RESERVE 512

struct ServerConfig {
    ServerOptions options;
    PasswordHash announce;  // announce.set == 0: every Announce is refused
    const CityList *cities; // null or empty: no demo users
    uint64_t seed;          // for the demo users' choices
};

// Raises the engine's pool sizes and fd-set capacity to what max_users connections need,
// asks for a listen queue that holds a crowd, and picks the epoll poll. Call before
// qel_initialize; values that are already larger stay.
void server_engine_settings(const ServerOptions *options, qel_settings_t *settings);
// Connections the server takes at once: max_users and the overflow that is told "full".
int server_connection_capacity(const ServerOptions *options);

// Creates the listening contexts (plain, TLS, or both) and the tables. 0, or -1 with a
// message in error.
int server_start(const ServerConfig *config, char *error, int error_size);
// Everything the server does between heartbeats: time-outs, the user lists and held texts
// that wait for send space, and the demo users.
void server_tick(void);
// Closes every connection and the listening socket and frees the tables.
void server_stop(void);

// The plain listening port (the real one when started with port 0), or a negative status
// (also when there is no plain port).
int server_port(void);
// The TLS listening port, or a negative status when there is none.
int server_tls_port(void);
// The options the server runs with (a reload changes some of them), or null when stopped.
const ServerOptions *server_running_options(void);
// Users on the globe, demo users included.
int server_user_count(void);
// Open connections, logged in or not.
int server_connection_count(void);
// How long the loop may wait, at most wanted_ms: less when held records fall due sooner
// (0: they are due now), at most SERVER_DEMO_STEP_MS while demo users live, less when the
// cluster has messages waiting or a heartbeat due. As of the last server_tick and what was
// held since.
int server_rest_ms(int wanted_ms);
// The server clock: engine time in milliseconds.
int64_t server_now_ms(void);
// Table slots for the users of the other servers of a cluster (0 when it runs alone).
int32_t server_world_users(const ServerOptions *options);
// Bytes the server itself keeps per connection (its session record), for the memory budget;
// the engine's record and buffers come on top, and so do the held flights' buffer
// (SERVER_FLIGHT_BUFFER, while flights were held in the last SERVER_FLIGHT_REST_MS) and a copy
// of the user list (server_list_copy_bytes) while the peer is being told the list or is behind.
size_t server_bytes_per_connection(const ServerOptions *options);
size_t server_list_copy_bytes(const ServerOptions *options);

#endif
