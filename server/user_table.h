// user_table: the logged-in users (real and demo) in fixed slots, their ids, and the change
// log from which every connection learns who joined and who left. Server thread only.
//
// Ids start at 1 and are never handed out twice while the server runs. Every add and remove
// appends the slot to a ring of changes; a connection that has replayed all of them knows the
// table (see server_session). The table is sized once, at start-up. Every text looks its
// addressee up by id and every login takes a free slot, so neither walks the slots: an
// index keyed by id finds the slot, and a login starts from the lowest slot that may be free.
#ifndef PARVELA_USER_TABLE_H
#define PARVELA_USER_TABLE_H

#include "protocol/messages.h"

#include <stdint.h>

#define USER_NO_SESSION  -1   // a demo user: no connection behind it
#define USER_REMOTE      -2   // a user of another server of the cluster
#define USER_CHANGE_RING 4096 // changes kept for replay; a connection further behind rescans
#define USER_JOINED_MAX  64   // the largest UserJoined payload, nickname of 32 bytes included
// Changes whose slot and earlier id are kept, so that the list a peer was told can be
// rebuilt from the table: a peer that knows the whole list needs no copy of its own.
#define USER_UNDO_RING 65536

struct User {
    uint32_t id;     // 0: the slot is free
    int32_t session; // index of the owning session, or USER_NO_SESSION
    char nickname[PROTOCOL_NICKNAME_MAX + 1];
    int32_t nickname_length;
    int32_t longitude;
    int32_t latitude;
    uint8_t red, green, blue;
    // The user's UserJoined payload, packed once at the add: every peer is sent the same
    // bytes, and a login sends them to every peer and the whole list to the newcomer.
    unsigned char joined[USER_JOINED_MAX];
    int32_t joined_length;
};

struct UserTable {
    User *slots;
    int32_t capacity;
    int32_t count;
    uint32_t last_id;
    uint64_t change_count; // changes ever made; ring[n % USER_CHANGE_RING] is change n's slot
    int32_t ring[USER_CHANGE_RING];
    // Change n's slot and the id the slot held before it, at n % USER_UNDO_RING.
    int32_t undo_slot[USER_UNDO_RING];
    uint32_t undo_id[USER_UNDO_RING];
    uint32_t id_limit; // the highest id this table may give (0: UINT32_MAX); a cluster node's
                       // ids end where the next node's begin
    // Open addressing with linear probing over the ids in use: each entry a slot, or -1.
    // At least twice the capacity, a power of two.
    int32_t *index;
    uint32_t index_mask;
    int32_t lowest_free; // no slot below this one is free
};

// Allocates capacity slots. 0, or -1 (bad capacity, no memory).
int user_table_create(UserTable *t, int32_t capacity);
void user_table_destroy(UserTable *t);

// Takes a free slot for the user described (nickname up to 32 bytes) and gives him a fresh
// id. Returns the slot, or -1 when the table is full or every id up to id_limit is spent.
int user_table_add(UserTable *t, int32_t session, const char *nickname, int32_t nickname_length,
                   int32_t longitude, int32_t latitude, uint8_t red, uint8_t green, uint8_t blue);
// Takes a free slot for a user of another server, under the id that server gave him (ids of
// other servers never meet this table's own). The slot, or -1 (full, id 0 or bad nickname).
int user_table_add_remote(UserTable *t, uint32_t id, const char *nickname, int32_t nickname_length,
                          int32_t longitude, int32_t latitude, uint8_t red, uint8_t green,
                          uint8_t blue);
// Frees the slot (nothing when it is free already).
void user_table_remove(UserTable *t, int slot);
// The slot of a user id, or -1 (id 0 and unknown ids).
int user_table_find(const UserTable *t, uint32_t id);

// Fills the UserJoined message of a slot's user.
void user_table_joined_message(const UserTable *t, int slot, UserJoinedMessage *out);

#endif
