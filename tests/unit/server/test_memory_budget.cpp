// A connection costs at most 32 KB, also at the largest --max-users and --demo-users.
#include "conn.h"
#include "server/server.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace
{

size_t bytes_per_connection(const ServerOptions &o)
{
    // The engine's record, its four buffers (the raw ones 8 bytes larger), the state buffer
    // that holds the session index, and the server's own session (with its buffer of held
    // flights) and list copy.
    size_t engine = sizeof(qel_conn) + 2 * SERVER_RECV_BUFFER + 8 + 2 * SERVER_SEND_BUFFER + 8 +
                    sizeof(int32_t);
    return engine + server_bytes_per_connection(&o);
}

TEST(MemoryBudget, AConnectionStaysUnder32KB)
{
    ServerOptions o;
    server_options_defaults(&o);
    size_t usual = bytes_per_connection(o);
    o.max_users = SERVER_MAX_USERS;
    o.demo_users = SERVER_MAX_DEMO_USERS;
    size_t largest = bytes_per_connection(o);
    printf("bytes per connection: %zu with the defaults, %zu at %d users and %d demo users\n",
           usual, largest, SERVER_MAX_USERS, SERVER_MAX_DEMO_USERS);
    EXPECT_LE(largest, 32u * 1024u);
    // The held flights are part of the session record, allocated with it at start-up, so
    // the sum above counts them.
    EXPECT_GE(server_bytes_per_connection(&o) - (size_t)(o.max_users + o.demo_users) * 4,
              (size_t)SERVER_FLIGHT_BUFFER);
}

} // namespace
