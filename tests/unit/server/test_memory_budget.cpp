// What a connection costs. An idle logged-in connection holds the engine's record (whose key
// schedules are allocated only by a cipher stream), its receive buffer (smaller than a page)
// and state index, and the server's session record: under 8 KB. Its send buffer's pages and
// those of its held flights go back after a quiet second or two, and a copy of the user list (4
// bytes per user slot) exists only while the peer is being told the list or has fallen behind. At
// its busiest, every buffer full and a list copy at the largest --max-users, it stays under
// 104 KB (README).
#include "engine/conn.h"
#include "server/server.h"
#include "server/server_session.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace
{

// Of the engine: the record (the records of a pool lie closer than a page, so every page
// of the used ones is taken), the receive buffer, the state buffer with the session index.
size_t idle_engine_bytes()
{
    return sizeof(qel_conn) + SERVER_RECV_BUFFER + sizeof(int32_t);
}

// The whole record and all four buffers (the raw ones 8 bytes larger), every byte written.
size_t busiest_engine_bytes()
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
    size_t idle = idle_engine_bytes() + server_bytes_per_connection(&o);
    o.max_users = SERVER_MAX_USERS;
    o.demo_users = SERVER_MAX_DEMO_USERS;
    size_t idle_largest = idle_engine_bytes() + server_bytes_per_connection(&o);
    size_t busiest = busiest_engine_bytes() + server_bytes_per_connection(&o) +
                     SERVER_FLIGHT_BUFFER + server_list_copy_bytes(&o);
    printf("bytes per connection: %zu idle and logged in (%zu at %d users), %zu at its busiest "
           "at %d users and %d demo users\n",
           idle, idle_largest, SERVER_MAX_USERS, busiest, SERVER_MAX_USERS, SERVER_MAX_DEMO_USERS);
    EXPECT_LE(idle, 8u * 1024u);
    // Nothing of an idle connection grows with --max-users.
    EXPECT_EQ(idle_largest, idle);
    EXPECT_LE(busiest, 104u * 1024u);
    // Neither the held flights nor the list copy are part of the session record.
    EXPECT_LT(sizeof(Session), (size_t)SERVER_FLIGHT_BUFFER);
    EXPECT_EQ(server_bytes_per_connection(&o), sizeof(Session));
    EXPECT_EQ(server_list_copy_bytes(&o), list_copy_bytes(o));
}

// Connections over the limit (told "server full") are few and never log in, so they never
// take a list copy.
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
