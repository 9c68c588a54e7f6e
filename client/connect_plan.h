// connect_plan: the order and timing of the attempts on the addresses a server's name
// resolved to, as browsers make them: IPv6 and IPv4 in turn, IPv6 first, each family in the
// resolver's order; the next address as soon as one fails, or once one has not connected
// within its head start. The session's context holds one connection, so an attempt that
// gives way is closed rather than raced; the last address keeps the rest of the session's
// step time-out. Pure; any thread.
#pragma once

#include "engine/include/qel.h"

#include <cstdint>

inline constexpr int CONNECT_PLAN_ADDRESSES = 16;
// RFC 8305's connection attempt delay: long enough for a working path's handshake nearby,
// short enough that a silent IPv6 path costs the user no visible wait.
inline constexpr int32_t CONNECT_HEAD_START_MS = 250;

struct ConnectPlan {
    int count;
    qel_address_t addresses[CONNECT_PLAN_ADDRESSES];
    int current;        // the address of the attempt in flight; -1 before the first
    int32_t started_ms; // when that attempt started (a tick count, wrapping)
};

// The plan of the found addresses (at most CONNECT_PLAN_ADDRESSES are kept), none started.
void connect_plan_make(ConnectPlan *p, const qel_address_t *found, int count);

// How the attempt in flight stands.
enum ConnectAttempt {
    CONNECT_ATTEMPT_PENDING,   // the connect runs
    CONNECT_ATTEMPT_CONNECTED, // it is made (a TLS handshake may still run)
    CONNECT_ATTEMPT_FAILED,    // it ended, or could not even start
};

enum ConnectPlanStep {
    CONNECT_PLAN_WAIT, // leave the attempt in flight alone
    CONNECT_PLAN_NEXT, // drop it (if any) and start the current address, now
    CONNECT_PLAN_DONE, // every address failed
};

// One look at the attempt in flight (none before the first NEXT). NEXT moves current on and
// takes now as its start.
ConnectPlanStep connect_plan_step(ConnectPlan *p, ConnectAttempt attempt, int32_t now_ms);
// The address of the attempt in flight, or null.
const qel_address_t *connect_plan_address(const ConnectPlan *p);
