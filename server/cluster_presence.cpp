// cluster_presence: change numbers, lists, heartbeats and silence.
#include "server/cluster_presence.h"

#include "server/server_log.h"

#include <stdlib.h>
#include <string.h>

namespace
{

ClusterMessage header(const ClusterPresence *p, uint8_t kind)
{
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    m.node = p->node;
    m.instance = p->instance;
    m.change = p->change;
    m.last_id = p->users->last_id;
    return m;
}

void user_of(const User *u, ClusterUser *out)
{
    out->id = u->id;
    out->longitude = u->longitude;
    out->latitude = u->latitude;
    out->red = u->red;
    out->green = u->green;
    out->blue = u->blue;
    memcpy(out->nickname, u->nickname, (size_t)u->nickname_length + 1);
    out->nickname_length = u->nickname_length;
}

int own_slot(const ClusterPresence *p, int slot)
{
    const User *u = &p->users->slots[slot];
    return u->id != 0 && u->session != USER_REMOTE;
}

int remote_of(const ClusterPresence *p, int slot, uint8_t node)
{
    const User *u = &p->users->slots[slot];
    return u->id != 0 && u->session == USER_REMOTE && cluster_node_of(u->id) == node;
}

void note_id(ClusterPresence *p, uint32_t id)
{
    ClusterNode *x = &p->nodes[cluster_node_of(id)];
    if (id > x->last_id) x->last_id = id;
}

// Every user of the node leaves this server's globe.
int drop_users(ClusterPresence *p, uint8_t node)
{
    int dropped = 0;
    for (int slot = 0; slot < p->users->capacity; slot++) {
        if (!remote_of(p, slot, node)) continue;
        user_table_remove(p->users, slot);
        dropped++;
    }
    return dropped;
}

uint64_t next_token(ClusterPresence *p)
{
    if (++p->last_token == 0) p->last_token = 1;
    return p->last_token;
}

// The own list, in answer to the request `token` of node `to`.
void send_list(ClusterPresence *p, uint8_t to, uint64_t token)
{
    presence_publish_changes(p);
    ClusterMessage m = header(p, CLUSTER_LIST_USER);
    m.token = token;
    for (int slot = 0; slot < p->users->capacity; slot++) {
        if (!own_slot(p, slot)) continue;
        user_of(&p->users->slots[slot], &m.user);
        p->link.to_node(to, &m);
    }
    ClusterMessage end = header(p, CLUSTER_LIST_END);
    end.token = token;
    end.to = p->nodes[to].last_id;
    p->link.to_node(to, &end);
}

void ask_list(ClusterPresence *p, uint8_t node, int64_t now_ms)
{
    ClusterNode *x = &p->nodes[node];
    if (x->asked_ms != 0 && now_ms - x->asked_ms < CLUSTER_ASK_AGAIN_MS) return;
    x->asked_ms = now_ms;
    // An answer to an earlier request of this server that is still on its way counts too.
    if (x->token == 0) x->token = next_token(p);
    ClusterMessage m = header(p, CLUSTER_LIST_ASK);
    m.token = x->token;
    p->link.to_node(node, &m);
}

void list_user(ClusterPresence *p, uint8_t node, const ClusterUser *u)
{
    ClusterNode *x = &p->nodes[node];
    if (!x->listing) {
        x->listing = 1;
        for (int slot = 0; slot < p->users->capacity; slot++)
            if (p->mark[slot] == node) p->mark[slot] = 0;
    }
    if (cluster_node_of(u->id) != node) return; // a server speaks for its own users only
    note_id(p, u->id);
    int slot = user_table_find(p->users, u->id);
    if (slot < 0)
        slot = user_table_add_remote(p->users, u->id, u->nickname, u->nickname_length, u->longitude,
                                     u->latitude, u->red, u->green, u->blue);
    if (slot >= 0) p->mark[slot] = node;
}

void list_end(ClusterPresence *p, const ClusterMessage *m)
{
    ClusterNode *x = &p->nodes[m->node];
    for (int slot = 0; slot < p->users->capacity; slot++)
        if (remote_of(p, slot, m->node) && !(x->listing && p->mark[slot] == m->node))
            user_table_remove(p->users, slot);
    x->listing = 0;
    x->change = m->change;
    x->need_list = 0;
    x->asked_ms = 0;
    x->token = 0;
    if (m->to > p->seen_self) p->seen_self = m->to;
}

// One join or leave of another server, applied only when it is the next one.
void apply_change(ClusterPresence *p, const ClusterMessage *m, int64_t now_ms)
{
    ClusterNode *x = &p->nodes[m->node];
    // A server speaks for its own users only: another's join or leave is not its change.
    if (cluster_node_of(m->user.id) != m->node) return;
    if (x->need_list || m->change != x->change + 1) {
        if (x->need_list || m->change > x->change + 1) {
            x->need_list = 1;
            ask_list(p, m->node, now_ms);
        }
        return; // an old one (already applied) is a duplicate
    }
    x->change = m->change;
    int slot = user_table_find(p->users, m->user.id);
    if (m->kind == CLUSTER_LEFT) {
        if (slot >= 0) user_table_remove(p->users, slot);
        return;
    }
    note_id(p, m->user.id);
    const ClusterUser *u = &m->user;
    if (slot < 0 && user_table_add_remote(p->users, u->id, u->nickname, u->nickname_length,
                                          u->longitude, u->latitude, u->red, u->green, u->blue) < 0)
        server_log("error: no room for user %u of node %u (--world-users)", u->id, m->node);
}

// A message of the own node id from another instance: a second server with this id.
void own_id_elsewhere(ClusterPresence *p, const ClusterMessage *m)
{
    if (!p->duplicate)
        server_log("error: another live server has node id %u (instance %016llx)", p->node,
                   (unsigned long long)m->instance);
    p->duplicate = 1;
}

// Whether the message may show a new instance of its node: its hello or heartbeat, or its
// list in answer to a request of this server.
int shows_instance(const ClusterPresence *p, const ClusterMessage *m)
{
    if (m->kind == CLUSTER_HELLO || m->kind == CLUSTER_HEARTBEAT) return 1;
    return (m->kind == CLUSTER_LIST_USER || m->kind == CLUSTER_LIST_END) && m->token != 0 &&
           m->token == p->nodes[m->node].token;
}

// The node's record as of this message: a new instance starts afresh. While the instance
// known is alive, another one with its id is a duplicate that will be refused (or a restart
// that the old one's silence soon shows): null, and its message is not followed. Other
// messages of an instance not known are not followed either.
ClusterNode *heard(ClusterPresence *p, const ClusterMessage *m, int64_t now_ms)
{
    ClusterNode *x = &p->nodes[m->node];
    if (x->instance != m->instance &&
        (!shows_instance(p, m) || (x->live && now_ms - x->heard_ms < CLUSTER_SILENT_MS)))
        return nullptr;
    if (x->instance != m->instance) {
        int dropped = x->instance != 0 ? drop_users(p, m->node) : 0;
        if (x->instance != 0)
            server_log("node %u started again; %d users of its last run left", m->node, dropped);
        uint32_t last_id = x->last_id;
        uint64_t token = x->token;
        memset(x, 0, sizeof *x);
        x->instance = m->instance;
        x->last_id = last_id;
        x->token = token;
        x->need_list = 1;
    }
    // Any message shows it is alive: users added from it are then dropped again when it falls
    // silent.
    if (!x->live) server_log("node %u is in the cluster", m->node);
    x->live = 1;
    x->heard_ms = now_ms;
    if (m->last_id > x->last_id && cluster_node_of(m->last_id) == m->node) x->last_id = m->last_id;
    return x;
}

// A part of a list that answers no request of this server (or an older one) is not taken.
int asked_for(const ClusterPresence *p, const ClusterMessage *m)
{
    const ClusterNode *x = &p->nodes[m->node];
    if (m->token != 0 && m->token == x->token) return 1;
    server_log_verbose("cluster: dropped a list from node %u that was not asked for", m->node);
    return 0;
}

} // namespace

int presence_create(ClusterPresence *p, const PresenceLink *link, UserTable *users, uint8_t node,
                    uint64_t instance)
{
    memset(p, 0, sizeof *p);
    p->link = *link;
    p->users = users;
    p->node = node;
    p->instance = instance;
    p->scan_cursor = 0;
    p->change_cursor = users->change_count;
    p->last_token = instance; // so that a restart's requests are not taken for the last run's
    p->published = static_cast<uint32_t *>(calloc((size_t)users->capacity, sizeof(uint32_t)));
    p->mark = static_cast<uint8_t *>(calloc((size_t)users->capacity, 1));
    return p->published != nullptr && p->mark != nullptr ? 0 : -1;
}

void presence_destroy(ClusterPresence *p)
{
    free(p->published);
    free(p->mark);
    p->published = nullptr;
    p->mark = nullptr;
}

void presence_hello(ClusterPresence *p, int64_t now_ms)
{
    presence_publish_changes(p);
    ClusterMessage m = header(p, CLUSTER_HELLO);
    // A hello asks every server for its list.
    m.token = next_token(p);
    for (int node = 1; node < CLUSTER_NODES; node++)
        if (node != p->node) p->nodes[node].token = m.token;
    p->link.to_world(&m);
    p->next_heartbeat_ms = now_ms + CLUSTER_HEARTBEAT_MS;
}

void presence_receive(ClusterPresence *p, const ClusterMessage *m, int64_t now_ms)
{
    if (m->node == p->node && m->instance == p->instance) return;
    // Every newcomer gets the list, also one with this server's id: it learns from the list's
    // end that the id is taken.
    if (m->kind == CLUSTER_HELLO) send_list(p, m->node, m->token);
    if (m->node == p->node) {
        if (m->kind == CLUSTER_HELLO)
            server_log("error: a second server with node id %u tried to join", p->node);
        if (m->kind == CLUSTER_HEARTBEAT || m->kind == CLUSTER_LIST_END) own_id_elsewhere(p, m);
        return;
    }
    ClusterNode *x = heard(p, m, now_ms);
    if (x == nullptr) return;
    switch (m->kind) {
    case CLUSTER_HELLO:
    case CLUSTER_HEARTBEAT:
        if (x->need_list || m->change != x->change) {
            x->need_list = 1;
            ask_list(p, m->node, now_ms);
        }
        break;
    case CLUSTER_JOINED:
    case CLUSTER_LEFT: apply_change(p, m, now_ms); break;
    case CLUSTER_LIST_USER:
        if (asked_for(p, m)) list_user(p, m->node, &m->user);
        break;
    case CLUSTER_LIST_END:
        if (asked_for(p, m)) list_end(p, m);
        break;
    case CLUSTER_LIST_ASK: send_list(p, m->node, m->token); break;
    default: break;
    }
}

int presence_live_pair(const ClusterPresence *p, uint8_t node, uint64_t instance)
{
    const ClusterNode *x = &p->nodes[node];
    return node != p->node && instance != 0 && x->live && x->instance == instance;
}

void presence_publish_changes(ClusterPresence *p)
{
    const UserTable *t = p->users;
    for (;;) {
        int slot;
        if (p->scan_cursor >= 0) {
            slot = p->scan_cursor++;
            if (p->scan_cursor >= t->capacity) p->scan_cursor = -1;
        } else if (p->change_cursor >= t->change_count) {
            return;
        } else if (t->change_count - p->change_cursor > USER_CHANGE_RING) {
            p->change_cursor = t->change_count;
            p->scan_cursor = 0;
            continue;
        } else {
            slot = t->ring[p->change_cursor++ % USER_CHANGE_RING];
        }
        uint32_t now_id = own_slot(p, slot) ? t->slots[slot].id : 0;
        if (p->published[slot] == now_id) continue;
        if (p->published[slot] != 0) {
            p->change++;
            ClusterMessage m = header(p, CLUSTER_LEFT);
            m.user.id = p->published[slot];
            p->link.to_world(&m);
        }
        p->published[slot] = now_id;
        if (now_id == 0) continue;
        p->change++;
        ClusterMessage m = header(p, CLUSTER_JOINED);
        user_of(&t->slots[slot], &m.user);
        p->link.to_world(&m);
    }
}

void presence_tick(ClusterPresence *p, int64_t now_ms)
{
    presence_publish_changes(p);
    if (now_ms >= p->next_heartbeat_ms) {
        ClusterMessage m = header(p, CLUSTER_HEARTBEAT);
        p->link.to_world(&m);
        p->next_heartbeat_ms = now_ms + CLUSTER_HEARTBEAT_MS;
    }
    for (int node = 1; node < CLUSTER_NODES; node++) {
        ClusterNode *x = &p->nodes[node];
        if (!x->live) continue;
        if (now_ms - x->heard_ms >= CLUSTER_SILENT_MS) {
            int dropped = drop_users(p, (uint8_t)node);
            server_log("node %d silent for %d ms; its %d users left", node, CLUSTER_SILENT_MS,
                       dropped);
            x->live = 0;
            x->need_list = 1;
            x->listing = 0;
            x->asked_ms = 0;
        } else if (x->need_list) {
            ask_list(p, (uint8_t)node, now_ms);
        }
    }
}
