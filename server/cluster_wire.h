// cluster_wire: the messages between the servers of a cluster, as NATS message bodies. Pure;
// any thread.
//
// Every message starts with a 12-byte header: a version byte (CLUSTER_WIRE_VERSION), the
// kind, the sending node's id (1..255), a spare 0 byte and its instance: a random 64-bit
// number drawn at each start, so that a restarted server is told from the one before it.
// Numbers are big-endian; strings are a length byte and their bytes. A body that is cut short,
// longer than its kind, or of another version is refused as a whole.
//
// Presence kinds (heartbeat, hello, joined, left, list end) carry the sender's change number:
// one more for every join or leave it published, so that a receiver sees a lost one. A list
// is asked for with a token (hello, list ask) that every part of the answer carries, so that
// a list nobody asked for is told apart. A text carries its sender's sequence number, which
// its receiver acknowledges: the sender repeats a text until then, the receiver shows each
// (node, instance, sequence) once.
#ifndef PARVELA_CLUSTER_WIRE_H
#define PARVELA_CLUSTER_WIRE_H

#include "protocol/messages.h"

#include <stdint.h>

#define CLUSTER_WIRE_VERSION 2
#define CLUSTER_WIRE_MAX     (12 + 16 + 4 + 2 + PROTOCOL_TEXT_MAX + 64) // larger than any body

enum ClusterKind : uint8_t {
    CLUSTER_HEARTBEAT = 1, // change, last_id: alive; the receiver checks it missed no change
    CLUSTER_HELLO = 2,     // change, last_id, token: a server joins; everyone answers with a list
    CLUSTER_JOINED = 3,    // change, user
    CLUSTER_LEFT = 4,      // change, user.id
    CLUSTER_LIST_USER = 5, // token, user: one of the sender's users, in answer to a hello or ask
    CLUSTER_LIST_END = 6,  // change, last_id, token, to: the list is whole as of this change;
                           // `to` is the highest id the sender saw from the asker's node
    CLUSTER_LIST_ASK = 7,  // token: send me your list
    CLUSTER_TEXT = 8,      // sequence, from, to, text: TextFrom for a user of the receiver
    CLUSTER_FLIGHT = 9,    // from, to, colour: a ThirdPartyMessage for every user
    CLUSTER_ANNOUNCE = 10, // colour, text: a SystemText for every user
    CLUSTER_ACK = 11,      // sequence, token: the text of that sequence from the node's
                           // instance `token` has arrived
};

struct ClusterUser {
    uint32_t id;
    int32_t longitude, latitude;
    uint8_t red, green, blue;
    char nickname[PROTOCOL_NICKNAME_MAX + 1];
    int32_t nickname_length;
};

struct ClusterMessage {
    uint8_t kind;
    uint8_t node;
    uint64_t instance;
    uint64_t change;   // presence kinds
    uint64_t token;    // hello, list ask, list user, list end; ack: the text sender's instance
    uint64_t sequence; // text, ack
    uint32_t last_id;  // heartbeat, hello, list end: the highest id the sender gave out
    ClusterUser user;  // joined, left (id only), list user
    uint32_t from, to;
    uint8_t red, green, blue;
    char text[PROTOCOL_TEXT_MAX + 1];
    int32_t text_length;
};

// Writes the body of m into out. Its length, or -1 (unknown kind, string over its limit,
// out too small).
int cluster_wire_pack(const ClusterMessage *m, unsigned char *out, int size);
// Reads a body. 0, or -1 (see above; *m is then undefined).
int cluster_wire_unpack(const unsigned char *body, int length, ClusterMessage *m);

#define CLUSTER_NODES 256 // node ids 1..255; 0 is nobody

// The node id in a user id's high byte.
#define CLUSTER_NODE_SHIFT 24
inline uint8_t cluster_node_of(uint32_t user_id)
{
    return (uint8_t)(user_id >> CLUSTER_NODE_SHIFT);
}

#endif
