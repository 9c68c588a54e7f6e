// The server's address as the user writes it (the host field's forms and the text messages
// show), and the order and timing of the attempts on the addresses a name resolved to.
#include "client/connect_plan.h"
#include "client/server_endpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Checks two pieces of connecting without any network. The first test parses host fields into a
// ServerEndpoint and turns the result back into the text shown in messages. The others build a
// ConnectPlan from made-up addresses, compare its order, and step it with invented attempt states
// and tick counts, so the timing is tested without waiting.
TEST(ServerEndpoint, TheHostFieldsForms)
{
    const struct {
        const char *field;
        int ok;
        const char *host;
        int port;         // with the port setting 40000
        const char *text; // what messages show
    } cases[] = {
        {"localhost", 1, "localhost", 40000, "localhost:40000"},
        {"192.0.2.1", 1, "192.0.2.1", 40000, "192.0.2.1:40000"},
        {"2001:db8::1", 1, "2001:db8::1", 40000, "[2001:db8::1]:40000"},
        {"[2001:db8::1]", 1, "2001:db8::1", 40000, "[2001:db8::1]:40000"},
        {"[2001:db8::1]:40001", 1, "2001:db8::1", 40001, "[2001:db8::1]:40001"},
        {"[::1]:0", 1, "::1", 0, "[::1]:0"},
        {"[::1]:65535", 1, "::1", 65535, "[::1]:65535"},
        {"[::1", 0, "[::1", 40000, nullptr},
        {"[::1]:", 0, nullptr, 0, nullptr},
        {"[::1]:65536", 0, nullptr, 0, nullptr},
        {"[::1]:4x", 0, nullptr, 0, nullptr},
        {"[::1]40000", 0, nullptr, 0, nullptr},
        {"[]", 0, nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        ServerEndpoint e;
        EXPECT_EQ(server_endpoint_parse(c.field, 40000, &e), c.ok) << c.field;
        // The host is compared even where parsing fails, if the row names one: "[::1" is refused,
        // yet the endpoint still holds the text as written.
        if (c.host) {
            EXPECT_STREQ(e.host, c.host) << c.field;
        }
        // Port and text are checked only after a successful parse; the refused rows carry filler
        // there.
        if (!c.ok) continue;
        EXPECT_EQ(e.port, c.port) << c.field;
        char text[SERVER_ENDPOINT_TEXT_SIZE];
        server_endpoint_text(&e, text, (int)sizeof text);
        EXPECT_STREQ(text, c.text) << c.field;
    }
    ServerEndpoint e;
    EXPECT_EQ(server_endpoint_parse("example.org", 0x12345, &e), 1);
    // 0x12345 is 74565; without the bit above the low 16 it is 9029, or 0x2345.
    EXPECT_EQ(e.port, 0x2345) << "the port setting's low 16 bits, as ever";
    EXPECT_EQ(server_endpoint_parse(std::string(300, 'a').c_str(), 1, &e), 0);
}

// An address of that length (4 or 16) told apart by its last byte.
qel_address_t address(int length, int last)
{
    qel_address_t a = {};
    a.length = length;
    // A fixed first byte keeps the address from being all zeros apart from its last byte, which
    // order() prints.
    a.bytes[0] = 0x20;
    a.bytes[length - 1] = (unsigned char)last;
    return a;
}

qel_address_t v4(int last)
{
    return address(4, last);
}

qel_address_t v6(int last)
{
    return address(16, last);
}

// "6.1 4.1 ..." for the plan's addresses.
std::string order(const ConnectPlan &p)
{
    std::string out;
    for (int i = 0; i < p.count; i++)
        out += (i ? " " : "") + std::string(p.addresses[i].length == 16 ? "6." : "4.") +
               std::to_string(p.addresses[i].bytes[p.addresses[i].length - 1]);
    return out;
}

TEST(ConnectPlan, FamiliesInTurnIpv6First)
{
    // Families alternate while both have addresses, and each keeps the order in which it was
    // found. In the second row 6.1, 4.1 and 6.2 take turns, then 6.3 follows because no IPv4
    // address is left.
    const struct {
        std::vector<qel_address_t> found;
        const char *order;
    } cases[] = {
        {{v4(1), v4(2), v6(1), v6(2)}, "6.1 4.1 6.2 4.2"},
        {{v6(1), v6(2), v6(3), v4(1)}, "6.1 4.1 6.2 6.3"},
        {{v4(1), v4(2)}, "4.1 4.2"},
        {{v6(7)}, "6.7"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        ConnectPlan p;
        connect_plan_make(&p, c.found.data(), (int)c.found.size());
        EXPECT_EQ(order(p), c.order);
    }
    // Even numbers become IPv6 and odd ones IPv4, 20 of each; the plan keeps only as many as it
    // has room for.
    std::vector<qel_address_t> many;
    for (int i = 0; i < 40; i++)
        many.push_back(i % 2 ? v4(i) : v6(i));
    ConnectPlan p;
    connect_plan_make(&p, many.data(), (int)many.size());
    EXPECT_EQ(p.count, CONNECT_PLAN_ADDRESSES);
}

// Each attempt has its head start; a failure moves on at once; the last one keeps the rest of
// the time; a connected one is left alone whatever the clock says.
TEST(ConnectPlan, TheNextAddressAfterTheHeadStartOrAFailure)
{
    std::vector<qel_address_t> found = {v4(1), v6(1), v6(2)};
    ConnectPlan p;
    connect_plan_make(&p, found.data(), (int)found.size());
    // A new plan has no current address; the first step, given as a failure, moves to the first
    // one.
    EXPECT_EQ(connect_plan_address(&p), nullptr);
    // Only 255 ms below the largest int32_t, so elapsed time must be measured across the wrap.
    const int32_t t0 = 0x7FFFFF00; // the tick count wraps in between
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_FAILED, t0), CONNECT_PLAN_NEXT);
    EXPECT_EQ(connect_plan_address(&p)->bytes[15], 1); // 6.1
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_PENDING, t0 + CONNECT_HEAD_START_MS - 1),
              CONNECT_PLAN_WAIT);
    // The head start ends exactly at its full length: one millisecond earlier the answer was still
    // to wait.
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_PENDING,
                                (int32_t)((uint32_t)t0 + CONNECT_HEAD_START_MS)),
              CONNECT_PLAN_NEXT);
    EXPECT_EQ(connect_plan_address(&p)->length, 4); // 4.1
    // The second attempt fails 10 ms after it began, well inside its head start, and the plan
    // moves on without waiting.
    int32_t t1 = (int32_t)((uint32_t)t0 + CONNECT_HEAD_START_MS + 10);
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_FAILED, t1), CONNECT_PLAN_NEXT);
    EXPECT_EQ(connect_plan_address(&p)->bytes[15], 2); // 6.2, the last
    // With no address left to try, a pending attempt may run on, here for 100 seconds. Only its
    // failure ends the plan.
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_PENDING, t1 + 100000), CONNECT_PLAN_WAIT);
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_CONNECTED, t1 + 200000), CONNECT_PLAN_WAIT);
    EXPECT_EQ(connect_plan_step(&p, CONNECT_ATTEMPT_FAILED, t1 + 200001), CONNECT_PLAN_DONE);

    ConnectPlan q;
    connect_plan_make(&q, found.data(), (int)found.size());
    // This moves to 6.1, which still has two addresses after it, so waiting at ten head starts can
    // only come from the connected state.
    connect_plan_step(&q, CONNECT_ATTEMPT_FAILED, 0);
    EXPECT_EQ(connect_plan_step(&q, CONNECT_ATTEMPT_CONNECTED, 10 * CONNECT_HEAD_START_MS),
              CONNECT_PLAN_WAIT)
        << "a connected attempt (its TLS handshake running) is not given up for the head start";
    // An empty plan is done at its first step.
    ConnectPlan none;
    connect_plan_make(&none, nullptr, 0);
    EXPECT_EQ(connect_plan_step(&none, CONNECT_ATTEMPT_FAILED, 0), CONNECT_PLAN_DONE);
}

} // namespace
