// people_list: every user the session knows, one Person each, kept as they join and leave, and
// the view the People window shows of them: filtered by a part of the nickname or the place
// (any letter case, any script) and sorted by nickname, distance or last activity. Main thread
// only.
#pragma once

#include "scene/user_point.h"

#include <cstdint>
#include <string>
#include <vector>

// An escaped nickname may take four bytes for each received one.
inline constexpr int PERSON_NICKNAME_SIZE = 4 * (USER_NICKNAME_SIZE - 1) + 1;
inline constexpr int PERSON_PLACE_SIZE = 64;
// Nearer than this to a city, a user is placed at it; farther, at his coordinate.
inline constexpr double PERSON_CITY_RADIUS_KM = 150.0;

enum PeopleSort : int32_t {
    PEOPLE_BY_NICKNAME = 0,
    PEOPLE_BY_DISTANCE = 1,
    PEOPLE_BY_ACTIVITY = 2,
};

struct Person {
    uint32_t user_id;
    uint8_t r, g, b;
    float longitude, latitude;           // degrees
    int64_t last_activity;               // seconds; the join, or his last text either way
    char nickname[PERSON_NICKNAME_SIZE]; // as received, control characters escaped
    char place[PERSON_PLACE_SIZE];       // "Tokyo, Japan" or "35°40'52\" N 139°46'0\" E"
    std::string search;                  // folded nickname and place, for the filter
};

// A user joined (again): the nickname's bytes as received; the place from the city list.
void people_joined(uint32_t user_id, const char *nickname, int nickname_length, float longitude,
                   float latitude, uint8_t r, uint8_t g, uint8_t b, int64_t now);
void people_left(uint32_t user_id);
// Everyone leaves (a new connection, a logout).
void people_clear();
// He wrote or was written to at `now`.
void people_touch(uint32_t user_id, int64_t now);
int people_count();
const Person *people_find(uint32_t user_id);
// The user now logged in under that nickname (the escaped form), or null.
const Person *people_find_nickname(const char *nickname);
// Counts every change of the list, so a view knows when to be made again.
uint64_t people_generation();

// The indexes (for people_at) of those whose nickname or place holds the query, in the order
// asked; distance is from (longitude, latitude) in degrees. Ties keep the nickname order.
void people_view(const char *query, PeopleSort sort, float longitude, float latitude,
                 std::vector<int32_t> *out);
const Person *people_at(int32_t index);

// The place text of a coordinate: the nearest city within PERSON_CITY_RADIUS_KM with its
// country, else the coordinate with its hemisphere letters.
void people_place_text(float longitude, float latitude, char *out, int size);
