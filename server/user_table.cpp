// user_table: slots, ids and the change ring.
#include "server/user_table.h"

#include <stdlib.h>
#include <string.h>

namespace
{

void record_change(UserTable *t, int slot, uint32_t earlier_id)
{
    t->ring[t->change_count % USER_CHANGE_RING] = slot;
    t->undo_slot[t->change_count % USER_UNDO_RING] = slot;
    t->undo_id[t->change_count % USER_UNDO_RING] = earlier_id;
    t->change_count++;
}

// Where the search for an id starts: ids mostly come in a row, which the multiplication
// spreads over the whole index.
uint32_t index_home(const UserTable *t, uint32_t id)
{
    return (id * 2654435761u) & t->index_mask;
}

void index_insert(UserTable *t, uint32_t id, int32_t slot)
{
    uint32_t at = index_home(t, id);
    while (t->index[at] >= 0)
        at = (at + 1) & t->index_mask;
    t->index[at] = slot;
}

// Takes the slot (which holds this id) out of the index and moves up the entries behind it
// that would no longer be found past the gap.
void index_erase(UserTable *t, uint32_t id, int32_t slot)
{
    uint32_t gap = index_home(t, id);
    while (t->index[gap] >= 0 && t->index[gap] != slot)
        gap = (gap + 1) & t->index_mask;
    if (t->index[gap] < 0) return;
    t->index[gap] = -1;
    for (uint32_t at = (gap + 1) & t->index_mask; t->index[at] >= 0;
         at = (at + 1) & t->index_mask) {
        uint32_t home = index_home(t, t->slots[t->index[at]].id);
        // The entry stays when its home lies cyclically in (gap, at].
        if (((at - home) & t->index_mask) < ((at - gap) & t->index_mask)) continue;
        t->index[gap] = t->index[at];
        t->index[at] = -1;
        gap = at;
    }
}

} // namespace

int user_table_create(UserTable *t, int32_t capacity)
{
    memset(t, 0, sizeof *t);
    if (capacity < 1) return -1;
    uint32_t entries = 2;
    while (entries < 2 * (uint32_t)capacity)
        entries *= 2;
    t->slots = static_cast<User *>(calloc((size_t)capacity, sizeof(User)));
    t->index = static_cast<int32_t *>(malloc(entries * sizeof(int32_t)));
    if (t->slots == nullptr || t->index == nullptr) {
        user_table_destroy(t);
        return -1;
    }
    memset(t->index, 0xff, entries * sizeof(int32_t)); // every entry -1
    t->index_mask = entries - 1;
    t->capacity = capacity;
    return 0;
}

void user_table_destroy(UserTable *t)
{
    free(t->slots);
    free(t->index);
    memset(t, 0, sizeof *t);
}

int user_table_add(UserTable *t, int32_t session, const char *nickname, int32_t nickname_length,
                   int32_t longitude, int32_t latitude, uint8_t red, uint8_t green, uint8_t blue)
{
    if (nickname_length < 0 || nickname_length > PROTOCOL_NICKNAME_MAX) return -1;
    // Every id is spent: refuse rather than reuse.
    if (t->last_id >= (t->id_limit != 0 ? t->id_limit : UINT32_MAX)) return -1;
    for (int slot = t->lowest_free; slot < t->capacity; slot++) {
        User *u = &t->slots[slot];
        if (u->id != 0) continue;
        t->lowest_free = slot + 1;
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
        index_insert(t, u->id, slot);
        t->count++;
        record_change(t, slot, 0);
        return slot;
    }
    t->lowest_free = t->capacity;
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
    uint32_t earlier = t->slots[slot].id;
    index_erase(t, t->slots[slot].id, slot);
    if (slot < t->lowest_free) t->lowest_free = slot;
    t->slots[slot].id = 0;
    t->slots[slot].session = USER_NO_SESSION;
    t->count--;
    record_change(t, slot, earlier);
}

int user_table_find(const UserTable *t, uint32_t id)
{
    if (id == 0 || t->index == nullptr) return -1;
    for (uint32_t at = index_home(t, id); t->index[at] >= 0; at = (at + 1) & t->index_mask)
        if (t->slots[t->index[at]].id == id) return t->index[at];
    return -1;
}

// Does not check the slot, so the caller must pass a taken one. The nickname is copied with its
// terminator.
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
