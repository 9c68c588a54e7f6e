// user_table: slots, ids and the change ring.
#include "server/user_table.h"

#include <stdlib.h>
#include <string.h>

namespace
{

void record_change(UserTable *t, int slot)
{
    t->ring[t->change_count % USER_CHANGE_RING] = slot;
    t->change_count++;
}

} // namespace

int user_table_create(UserTable *t, int32_t capacity)
{
    memset(t, 0, sizeof *t);
    if (capacity < 1) return -1;
    t->slots = static_cast<User *>(calloc((size_t)capacity, sizeof(User)));
    if (t->slots == nullptr) return -1;
    t->capacity = capacity;
    return 0;
}

void user_table_destroy(UserTable *t)
{
    free(t->slots);
    memset(t, 0, sizeof *t);
}

int user_table_add(UserTable *t, int32_t session, const char *nickname, int32_t nickname_length,
                   int32_t longitude, int32_t latitude, uint8_t red, uint8_t green, uint8_t blue)
{
    if (nickname_length < 0 || nickname_length > PROTOCOL_NICKNAME_MAX) return -1;
    // Every id is spent: refuse rather than reuse.
    if (t->last_id >= (t->id_limit != 0 ? t->id_limit : UINT32_MAX)) return -1;
    for (int slot = 0; slot < t->capacity; slot++) {
        User *u = &t->slots[slot];
        if (u->id != 0) continue;
        // Ids only grow, and 0 stays reserved for "nobody".
        u->id = ++t->last_id;
        u->session = session;
        memcpy(u->nickname, nickname, (size_t)nickname_length);
        u->nickname[nickname_length] = '\0';
        u->nickname_length = nickname_length;
        u->longitude = longitude;
        u->latitude = latitude;
        u->red = red;
        u->green = green;
        u->blue = blue;
        UserJoinedMessage m;
        user_table_joined_message(t, slot, &m);
        u->joined_length = protocol_pack_user_joined(u->joined, (int)sizeof u->joined, &m);
        t->count++;
        record_change(t, slot);
        return slot;
    }
    return -1;
}

int user_table_add_remote(UserTable *t, uint32_t id, const char *nickname, int32_t nickname_length,
                          int32_t longitude, int32_t latitude, uint8_t red, uint8_t green,
                          uint8_t blue)
{
    if (id == 0) return -1;
    uint32_t last = t->last_id, limit = t->id_limit;
    t->last_id = id - 1;
    t->id_limit = 0;
    int slot = user_table_add(t, USER_REMOTE, nickname, nickname_length, longitude, latitude, red,
                              green, blue);
    t->last_id = last;
    t->id_limit = limit;
    return slot;
}

void user_table_remove(UserTable *t, int slot)
{
    if (slot < 0 || slot >= t->capacity || t->slots[slot].id == 0) return;
    t->slots[slot].id = 0;
    t->slots[slot].session = USER_NO_SESSION;
    t->count--;
    record_change(t, slot);
}

int user_table_find(const UserTable *t, uint32_t id)
{
    if (id == 0) return -1;
    for (int slot = 0; slot < t->capacity; slot++)
        if (t->slots[slot].id == id) return slot;
    return -1;
}

void user_table_joined_message(const UserTable *t, int slot, UserJoinedMessage *out)
{
    const User *u = &t->slots[slot];
    memset(out, 0, sizeof *out);
    out->user_id = u->id;
    memcpy(out->nickname, u->nickname, (size_t)u->nickname_length + 1);
    out->nickname_length = u->nickname_length;
    out->longitude = u->longitude;
    out->latitude = u->latitude;
    out->extra = 0;
    out->red = u->red;
    out->green = u->green;
    out->blue = u->blue;
}
