// What a connection costs: a fixed part under 24 KB (the engine's record and buffers and the
// server's session with its held records), and for a logged-in user a copy of what his
// client was told, 4 bytes per user slot: under 32 KB in all at the default 1000 users, about
// 104 KB at the largest --max-users (README).
#include "engine/conn.h"
#include "server/server.h"
#include "server/server_session.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace
{

// The engine's record, its four buffers (the raw ones 8 bytes larger) and the state buffer
// that holds the session index.
size_t engine_bytes()
{
    return sizeof(qel_conn) + 2 * SERVER_RECV_BUFFER + 8 + 2 * SERVER_SEND_BUFFER + 8 +
           sizeof(int32_t);
}

size_t list_copy_bytes(const ServerOptions &o)
{
    return (size_t)(o.max_users + o.demo_users) * sizeof(uint32_t);
}

TEST(MemoryBudget, AConnectionStaysWithinItsStatedBudget)
{
    ServerOptions o;
    server_options_defaults(&o);
    size_t fixed = engine_bytes() + sizeof(Session);
    size_t usual = engine_bytes() + server_bytes_per_connection(&o);
    o.max_users = SERVER_MAX_USERS;
    o.demo_users = SERVER_MAX_DEMO_USERS;
    size_t largest = engine_bytes() + server_bytes_per_connection(&o);
    printf("bytes per connection: %zu fixed, %zu logged in with the defaults, %zu logged in at "
           "%d users and %d demo users\n",
           fixed, usual, largest, SERVER_MAX_USERS, SERVER_MAX_DEMO_USERS);
    EXPECT_LE(fixed, 24u * 1024u);
    EXPECT_LE(usual, 32u * 1024u);
    EXPECT_LE(largest, 104u * 1024u);
    // The held records are part of the session record, allocated with it at start-up, and
    // the list copy is counted once per user, not per connection.
    EXPECT_GE(sizeof(Session), (size_t)SERVER_FLIGHT_BUFFER);
    EXPECT_EQ(server_bytes_per_connection(&o), sizeof(Session) + list_copy_bytes(o));
}

// Connections over the limit (told "server full") never get a list copy: the copies are
// made for max_users and handed out at login.
TEST(MemoryBudget, OverflowConnectionsAreFewAndCarryNoListCopy)
{
    ServerOptions o;
    server_options_defaults(&o);
    for (int users : {1, 50, 1000, SERVER_MAX_USERS}) {
        o.max_users = users;
        int overflow = server_connection_capacity(&o) - users;
        EXPECT_GE(overflow, SERVER_OVERFLOW_MIN);
        EXPECT_LE(overflow, users / 8 > SERVER_OVERFLOW_MIN ? users / 8 : SERVER_OVERFLOW_MIN);
    }
}

} // namespace
