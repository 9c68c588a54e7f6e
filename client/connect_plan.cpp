// connect_plan: the order of the addresses and when the next one is tried.
#include "client/connect_plan.h"

#include <cstring>

void connect_plan_make(ConnectPlan *p, const qel_address_t *found, int count)
{
    memset(p, 0, sizeof *p);
    p->current = -1;
    // Each family in the resolver's order, the two taken in turn, IPv6 first.
    const qel_address_t *by_family[2][CONNECT_PLAN_ADDRESSES];
    int n[2] = {0, 0};
    for (int i = 0; i < count; i++) {
        // The family is told by the address length in bytes: 16 is IPv6, 4 is IPv4, and another
        // length is skipped.
        int family = found[i].length == 16 ? 0 : found[i].length == 4 ? 1 : -1;
        if (family >= 0 && n[family] < CONNECT_PLAN_ADDRESSES)
            by_family[family][n[family]++] = &found[i];
    }
    // Found A6, B6, C6, D4 become A6, D4, B6, C6: once one family runs out, the other fills the
    // rest.
    for (int k = 0; k < n[0] || k < n[1]; k++)
        for (int family = 0; family < 2; family++)
            if (k < n[family] && p->count < CONNECT_PLAN_ADDRESSES)
                p->addresses[p->count++] = *by_family[family][k];
}

ConnectPlanStep connect_plan_step(ConnectPlan *p, ConnectAttempt attempt, int32_t now_ms)
{
    bool first = p->current < 0;
    if (!first && attempt == CONNECT_ATTEMPT_CONNECTED) return CONNECT_PLAN_WAIT;
    // An empty plan has current -1 and count 0, so this is true on the first step and the answer
    // is DONE.
    bool last = p->current + 1 >= p->count;
    if (!first && attempt == CONNECT_ATTEMPT_PENDING) {
        // The unsigned subtraction stays right when the tick count wraps between the start and
        // now.
        int32_t elapsed = (int32_t)((uint32_t)now_ms - (uint32_t)p->started_ms);
        if (last || elapsed < CONNECT_HEAD_START_MS) return CONNECT_PLAN_WAIT;
    }
    // Reached after a failure, or on the first step of an empty plan.
    if (last) return CONNECT_PLAN_DONE;
    p->current++;
    p->started_ms = now_ms;
    return CONNECT_PLAN_NEXT;
}

const qel_address_t *connect_plan_address(const ConnectPlan *p)
{
    if (p->current < 0 || p->current >= p->count) return nullptr;
    return &p->addresses[p->current];
}
