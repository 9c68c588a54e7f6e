// cluster: libnats, the queue between its threads and the server's, and the hooks.
#include "server/cluster.h"

#include "server/cluster_credentials.h"
#include "server/cluster_deliver.h"
#include "server/cluster_events.h"
#include "server/cluster_hooks.h"
#include "server/cluster_presence.h"
#include "server/cluster_texts.h"
#include "server/server_log.h"
#include "server/server_session.h"

#include <atomic>
#include <errno.h>
#include <mutex>
#include <nats/nats.h>
#include <openssl/rand.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace
{

struct Link {
    ServerOptions options;
    natsOptions *nats_options;
    natsConnection *connection;
    natsSubscription *world, *own;
    ClusterPresence presence;
    ClusterTexts texts;
    std::atomic<int> connects; // (re)connections not yet handled by the tick
    std::atomic<int> losses;
    std::atomic<int> errors; // errors NATS reported, not yet logged by the tick
    std::mutex error_lock;
    char error[256]; // the last of them (never a credential: NATS's own text)
    int connected;
    int backlog; // the last drain left messages for the next tick
};

Link cluster_link;

// ---- libnats threads ------------------------------------------------------------------

void on_connected(natsConnection *, void *)
{
    cluster_link.connects.fetch_add(1);
    cluster_events_raise();
}

void on_disconnected(natsConnection *, void *)
{
    cluster_link.losses.fetch_add(1);
    cluster_events_raise();
}

// A refused publish (permissions) or a refused login: the tick logs it.
void on_error(natsConnection *, natsSubscription *, natsStatus s, void *)
{
    {
        std::lock_guard<std::mutex> hold(cluster_link.error_lock);
        snprintf(cluster_link.error, sizeof cluster_link.error, "%s", natsStatus_GetText(s));
    }
    cluster_link.errors.fetch_add(1);
    cluster_events_raise();
}

// ---- the server's thread --------------------------------------------------------------

void publish(const char *subject, const ClusterMessage *m)
{
    unsigned char body[CLUSTER_WIRE_MAX];
    int length = cluster_wire_pack(m, body, (int)sizeof body);
    if (length < 0 || cluster_link.connection == nullptr) return;
    natsStatus s = natsConnection_Publish(cluster_link.connection, subject, body, length);
    if (s != NATS_OK) server_log_verbose("cluster: a publish failed (%s)", natsStatus_GetText(s));
}

// Each server publishes only on subjects that end in its node id, and NATS lets each
// server's account publish only there: so the subject names the node that sent a message,
// whatever its body says.
void to_world(const ClusterMessage *m)
{
    char subject[32];
    snprintf(subject, sizeof subject, "parvela.world.%d", cluster_link.options.node_id);
    publish(subject, m);
}

void to_node(uint8_t node, const ClusterMessage *m)
{
    char subject[40];
    snprintf(subject, sizeof subject, "parvela.node.%u.%d", node, cluster_link.options.node_id);
    publish(subject, m);
}

// The node id a subject ends in, 1 to 255; 0 for anything else.
uint8_t sender_of(const char *subject)
{
    const char *last = subject != nullptr ? strrchr(subject, '.') : nullptr;
    if (last == nullptr || last[1] == '\0' || strlen(last + 1) > 3) return 0;
    int node = 0;
    for (const char *c = last + 1; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') return 0;
        node = node * 10 + (*c - '0');
    }
    return node >= 1 && node <= SERVER_NODE_ID_MAX ? (uint8_t)node : 0;
}

int presence_kind(uint8_t kind)
{
    return kind != CLUSTER_TEXT && kind != CLUSTER_FLIGHT && kind != CLUSTER_ANNOUNCE &&
           kind != CLUSTER_ACK;
}

const char *kind_name(uint8_t kind)
{
    return kind == CLUSTER_TEXT ? "text" : kind == CLUSTER_FLIGHT ? "flight" : "announcement";
}

// A text, flight or announcement comes from a server live here, as the instance known, and
// a text or flight from a user of that server: anything else is some other client's.
void take(const ClusterMessage *m)
{
    if (m->kind == CLUSTER_ACK) {
        texts_acked(&cluster_link.texts, m, m->node);
        return;
    }
    if (!presence_live_pair(&cluster_link.presence, m->node, m->instance)) {
        server_log_verbose("cluster: dropped a %s of node %u: not the live server of that id",
                           kind_name(m->kind), m->node);
        return;
    }
    if (m->kind != CLUSTER_ANNOUNCE && cluster_node_of(m->from) != m->node) {
        server_log_verbose("cluster: dropped a %s of node %u from user %u of another server",
                           kind_name(m->kind), m->node, m->from);
        return;
    }
    if (m->kind == CLUSTER_TEXT && texts_arrived(&cluster_link.texts, m)) cluster_deliver_text(m);
    if (m->kind == CLUSTER_FLIGHT) cluster_deliver_flight(m);
    if (m->kind == CLUSTER_ANNOUNCE) cluster_deliver_announce(m);
}

natsMsg *next_message(natsSubscription *from)
{
    natsMsg *msg = nullptr;
    if (from == nullptr || natsSubscription_NextMsg(&msg, from, 0) != NATS_OK) return nullptr;
    return msg;
}

void handle(natsMsg *msg, int64_t now_ms)
{
    ClusterMessage m;
    uint8_t sender = sender_of(natsMsg_GetSubject(msg));
    int bad = cluster_wire_unpack(reinterpret_cast<const unsigned char *>(natsMsg_GetData(msg)),
                                  natsMsg_GetDataLength(msg), &m);
    natsMsg_Destroy(msg);
    if (bad != 0) {
        server_log_verbose("cluster: dropped a message that is not ours");
        return;
    }
    if (m.node != sender) {
        server_log_verbose("cluster: dropped a message that claims node %u on node %u's subject",
                           m.node, sender);
        return;
    }
    if (presence_kind(m.kind)) {
        presence_receive(&cluster_link.presence, &m, now_ms);
    } else if (m.node != cluster_link.options.node_id) {
        take(&m);
    }
}

// Handles what waits on one subscription, at most CLUSTER_PER_TICK; 1 when some is left.
int drain_one(natsSubscription *from, int64_t now_ms)
{
    for (int i = 0; i < CLUSTER_PER_TICK; i++) {
        natsMsg *msg = next_message(from);
        if (msg == nullptr) return 0;
        handle(msg, now_ms);
    }
    return 1;
}

// The world's messages first: a server publishes a join before the text its new user sends,
// and the text's subject is another. What one read brings of the two subjects is so handled
// in an order that keeps the join first; a list that comes after a change it already holds
// only makes presence ask for it again.
void drain(int64_t now_ms)
{
    cluster_events_serve();
    int left = drain_one(cluster_link.world, now_ms);
    left |= drain_one(cluster_link.own, now_ms);
    cluster_link.backlog = left;
}

void connection_events(int64_t now_ms)
{
    if (cluster_link.losses.exchange(0) > 0 && cluster_link.connected) {
        cluster_link.connected = 0;
        server_log("cluster: lost NATS; serving the users here alone until it is back");
    }
    if (cluster_link.errors.exchange(0) > 0) {
        std::lock_guard<std::mutex> hold(cluster_link.error_lock);
        server_log("cluster: NATS reports: %s", cluster_link.error);
    }
    if (cluster_link.connects.exchange(0) > 0) {
        cluster_link.connected = 1;
        char url[256] = "?";
        natsConnection_GetConnectedUrl(cluster_link.connection, url, sizeof url);
        server_log("cluster: connected to NATS at %s as node %d", url,
                   cluster_link.options.node_id);
        presence_hello(&cluster_link.presence, now_ms);
        // What the link lost while it was down, or the NATS node that died held, goes again.
        texts_tick(&cluster_link.texts, now_ms, 1);
    }
}

void tick(int64_t now_ms)
{
    connection_events(now_ms);
    drain(now_ms);
    presence_tick(&cluster_link.presence, now_ms);
    texts_tick(&cluster_link.texts, now_ms, 0);
}

int split_urls(char *text, const char **urls, int max)
{
    int count = 0;
    for (char *save = nullptr, *url = strtok_r(text, ",", &save); url != nullptr && count < max;
         url = strtok_r(nullptr, ",", &save))
        urls[count++] = url;
    return count;
}

// The server's NATS account, and TLS when a URL asks for it. 0, or -1 with the reason.
int account(natsOptions *o, int tls, char *error, int error_size)
{
    const char *path = cluster_link.options.cluster_credentials;
    ClusterCredentials c;
    memset(&c, 0, sizeof c);
    if (path[0] != '\0' && cluster_credentials_read(path, &c, error, error_size) != 0) return -1;
    if (path[0] == '\0')
        server_log("cluster: no --cluster-credentials: NATS must take anyone, and every client of "
                   "it can speak for every server");
    natsStatus s = NATS_OK;
    if (c.user[0] != '\0') s = natsOptions_SetUserInfo(o, c.user, c.password);
    if (s == NATS_OK && tls) s = natsOptions_SetSecure(o, true);
    if (s == NATS_OK && tls && c.ca[0] != '\0') s = natsOptions_LoadCATrustedCertificates(o, c.ca);
    if (s != NATS_OK)
        snprintf(error, (size_t)error_size, "cannot use the NATS account of %s (%s)", path,
                 natsStatus_GetText(s));
    cluster_credentials_wipe(&c);
    return s == NATS_OK ? 0 : -1;
}

int make_options(char *error, int error_size)
{
    static char urls_text[SERVER_CLUSTER_URLS_MAX];
    const char *urls[16];
    snprintf(urls_text, sizeof urls_text, "%s", cluster_link.options.cluster_urls);
    int count = split_urls(urls_text, urls, 16);
    int tls = 0;
    for (int i = 0; i < count; i++)
        tls |= strncmp(urls[i], "tls://", 6) == 0;
    natsOptions *o = nullptr;
    if (natsOptions_Create(&o) != NATS_OK || natsOptions_SetServers(o, urls, count) != NATS_OK) {
        snprintf(error, (size_t)error_size, "bad --cluster addresses %s",
                 cluster_link.options.cluster_urls);
        if (o != nullptr) natsOptions_Destroy(o);
        return -1;
    }
    if (account(o, tls, error, error_size) != 0) {
        natsOptions_Destroy(o);
        return -1;
    }
    char name[48];
    snprintf(name, sizeof name, "parvela-server node %d", cluster_link.options.node_id);
    natsOptions_SetName(o, name);
    natsOptions_SetNoEcho(o, true);
    // The socket is read and written in the server's tick (cluster_events.h): a publish of a
    // handler goes out in the same pass of the loop, and what arrives is handled without a
    // hand-over between threads. Send-as-soon-as-possible asks for the socket's writability
    // in the publish itself; without it libnats's flusher thread asks, about 1 ms later.
    natsOptions_SetSendAsap(o, true);
    if (cluster_events_use(o) != NATS_OK) {
        snprintf(error, (size_t)error_size, "libnats takes no event loop");
        natsOptions_Destroy(o);
        return -1;
    }
    natsOptions_SetNoRandomize(o, true); // the operator names the nearest NATS node first
    natsOptions_SetTimeout(o, 500);
    natsOptions_SetMaxReconnect(o, -1);
    natsOptions_SetReconnectWait(o, 100);
    // A cut link is found within about two seconds, before the others give up on this server.
    natsOptions_SetPingInterval(o, 1000);
    natsOptions_SetMaxPingsOut(o, 2);
    natsOptions_SetMaxPendingMsgs(o, CLUSTER_QUEUE);
    natsOptions_SetDisconnectedCB(o, on_disconnected, nullptr);
    natsOptions_SetErrorHandler(o, on_error, nullptr);
    natsOptions_SetReconnectedCB(o, on_connected, nullptr);
    cluster_link.nats_options = o;
    return 0;
}

uint64_t fresh_instance(void)
{
    uint64_t instance = 0;
    while (instance == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&instance), sizeof instance) != 1)
            instance = (uint64_t)time(nullptr) << 20 ^ (uint64_t)getpid();
    }
    return instance;
}

// Waits for the answers to the hello: the others' lists, or a live server with this id.
void await_world(void)
{
    // The engine clock moves only in heartbeats, which do not run yet: count the pauses.
    const int pause_ms = 10;
    for (int waited = 0; waited < CLUSTER_START_WAIT_MS && !cluster_link.presence.duplicate;
         waited += pause_ms) {
        drain(server_now_ms());
        struct pollfd ready = {cluster_events_fd(), POLLIN, 0};
        poll(&ready, 1, pause_ms);
    }
}

int subscribe(char *error, int error_size)
{
    char own[32];
    snprintf(own, sizeof own, "parvela.node.%d.*", cluster_link.options.node_id);
    natsStatus s = natsConnection_SubscribeSync(&cluster_link.world, cluster_link.connection,
                                                "parvela.world.*");
    if (s == NATS_OK)
        s = natsConnection_SubscribeSync(&cluster_link.own, cluster_link.connection, own);
    if (s == NATS_OK) {
        natsSubscription_SetPendingLimits(cluster_link.world, CLUSTER_QUEUE, -1);
        natsSubscription_SetPendingLimits(cluster_link.own, CLUSTER_QUEUE, -1);
        return 0;
    }
    snprintf(error, (size_t)error_size, "cannot subscribe on NATS (%s)", natsStatus_GetText(s));
    return -1;
}

void stop(void)
{
    if (cluster_link.world != nullptr) natsSubscription_Destroy(cluster_link.world);
    if (cluster_link.own != nullptr) natsSubscription_Destroy(cluster_link.own);
    if (cluster_link.connection != nullptr) natsConnection_Destroy(cluster_link.connection);
    if (cluster_link.nats_options != nullptr) natsOptions_Destroy(cluster_link.nats_options);
    cluster_link.world = cluster_link.own = nullptr;
    cluster_link.connection = nullptr;
    cluster_link.nats_options = nullptr;
    presence_destroy(&cluster_link.presence);
    texts_destroy(&cluster_link.texts);
    cluster_events_close();
}

int connect_link(char *error, int error_size)
{
    if (cluster_events_open() != 0) {
        snprintf(error, (size_t)error_size, "cannot watch NATS (%s)", strerror(errno));
        return -1;
    }
    if (make_options(error, error_size) != 0) return -1;
    // One try first, so that NATS refusing this server's account stops the start with the
    // reason; a NATS that does not answer is tried again in the background.
    natsStatus s = natsConnection_Connect(&cluster_link.connection, cluster_link.nats_options);
    if (s == NATS_CONNECTION_AUTH_FAILED || s == NATS_NOT_PERMITTED) {
        const char *why = nats_GetLastError(nullptr);
        const char *after_place = why != nullptr ? strstr(why, "): ") : nullptr;
        if (after_place != nullptr) why = after_place + 3; // "(conn.c:1905): " is libnats's
        snprintf(error, (size_t)error_size, "NATS at %s refuses this server's account (%s)",
                 cluster_link.options.cluster_urls,
                 why != nullptr && why[0] != '\0' ? why : natsStatus_GetText(s));
        return -1;
    }
    if (s != NATS_OK) {
        natsOptions_SetRetryOnFailedConnect(cluster_link.nats_options, true, on_connected, nullptr);
        s = natsConnection_Connect(&cluster_link.connection, cluster_link.nats_options);
    }
    if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
        snprintf(error, (size_t)error_size, "cannot use NATS at %s (%s)",
                 cluster_link.options.cluster_urls, natsStatus_GetText(s));
        return -1;
    }
    if (subscribe(error, error_size) != 0) return -1;
    cluster_link.connected = s == NATS_OK;
    if (cluster_link.connected) {
        char url[256] = "?";
        natsConnection_GetConnectedUrl(cluster_link.connection, url, sizeof url);
        server_log("cluster: connected to NATS at %s as node %d", url,
                   cluster_link.options.node_id);
    } else {
        server_log("cluster: NATS at %s is not reachable; serving the users here alone until it is",
                   cluster_link.options.cluster_urls);
    }
    return 0;
}

int start(char *error, int error_size)
{
    static const PresenceLink presence_link = {to_world, to_node};
    static const TextsLink texts_link = {to_node};
    uint8_t node = (uint8_t)cluster_link.options.node_id;
    UserTable *users = &server_state.users;
    uint64_t instance = fresh_instance();
    if (presence_create(&cluster_link.presence, &presence_link, users, node, instance) != 0 ||
        texts_create(&cluster_link.texts, &texts_link, node, instance) != 0) {
        snprintf(error, (size_t)error_size, "out of memory for the cluster");
        return -1;
    }
    if (connect_link(error, error_size) != 0) {
        stop();
        return -1;
    }
    if (cluster_link.connected) {
        presence_hello(&cluster_link.presence, server_now_ms());
        await_world();
    }
    if (cluster_link.presence.duplicate) {
        snprintf(error, (size_t)error_size,
                 "node id %d is already live in the cluster; give this server another --node-id",
                 cluster_link.options.node_id);
        stop();
        return -1;
    }
    // Ids carry the node id in their high byte, and a restarted server goes on above the
    // highest id the others saw of it, so that no id of its last run is handed out again.
    uint32_t floor = (uint32_t)node << CLUSTER_NODE_SHIFT;
    if (cluster_link.presence.seen_self > floor) floor = cluster_link.presence.seen_self;
    if (users->last_id < floor) users->last_id = floor;
    users->id_limit = ((uint32_t)node << CLUSTER_NODE_SHIFT) | ((1u << CLUSTER_NODE_SHIFT) - 1);
    server_log("cluster: node %d with %d users of other servers; ids from %u on", node,
               users->count, users->last_id + 1);
    return 0;
}

void text(uint32_t from, uint32_t to, const char *text, int length)
{
    presence_publish_changes(&cluster_link.presence);
    ClusterMessage m = {};
    m.from = from;
    m.to = to;
    memcpy(m.text, text, (size_t)length);
    m.text[length] = '\0';
    m.text_length = length;
    texts_send(&cluster_link.texts, &m, cluster_node_of(to), server_now_ms());
    // Out now, not after the rest of the heartbeat's sockets are served: at 3000 users
    // that rest is most of what a text waits on this server.
    cluster_events_write_now();
}

void flight(const ThirdPartyMessage *f)
{
    presence_publish_changes(&cluster_link.presence);
    ClusterMessage m = {};
    m.kind = CLUSTER_FLIGHT;
    m.node = cluster_link.presence.node;
    m.instance = cluster_link.presence.instance;
    m.from = f->sender;
    m.to = f->addressee;
    m.red = f->red;
    m.green = f->green;
    m.blue = f->blue;
    to_world(&m);
}

void announce(const SystemTextMessage *a)
{
    ClusterMessage m = {};
    m.kind = CLUSTER_ANNOUNCE;
    m.node = cluster_link.presence.node;
    m.instance = cluster_link.presence.instance;
    m.red = a->red;
    m.green = a->green;
    m.blue = a->blue;
    memcpy(m.text, a->text, (size_t)a->text_length + 1);
    m.text_length = a->text_length;
    to_world(&m);
}

int rest_ms(int wanted_ms, int64_t now_ms)
{
    if (cluster_link.backlog) return 0;
    int64_t left = cluster_link.presence.next_heartbeat_ms - now_ms;
    if (left <= 0) return 0;
    return left < wanted_ms ? (int)left : wanted_ms;
}

} // namespace

void cluster_install(const ServerOptions *options)
{
    cluster_link.options = *options;
    cluster_hooks = {start, tick, stop, text, flight, announce, rest_ms};
}

int cluster_wake_fd(void)
{
    return cluster_events_fd();
}

void cluster_status(int *nats_connected, int *live_peers)
{
    *nats_connected = cluster_link.connected;
    *live_peers = 0;
    for (int node = 1; node < CLUSTER_NODES; node++)
        if (node != cluster_link.options.node_id && cluster_link.presence.nodes[node].live)
            (*live_peers)++;
}
