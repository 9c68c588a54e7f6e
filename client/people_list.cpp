// people_list: a vector of Person with a map from id to index; the view is made anew on demand.
#include "client/people_list.h"

#include "client/city_search.h"
#include "client/display_text.h"
#include "client/text_fold.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace
{

std::vector<Person> people;
std::unordered_map<uint32_t, int32_t> by_id;
uint64_t generation = 0;

// Removes in constant time by moving the last person into the gap, so order is not kept: taking
// index 1 of four moves index 3 to 1 and points its id there. Indexes and Person pointers obtained
// earlier must not be used afterwards.
void remove_at(int32_t i)
{
    by_id.erase(people[(size_t)i].user_id);
    // For the last entry there is nothing to move, and the assignment below would put the id just
    // erased back into the map.
    if (i != (int32_t)people.size() - 1) {
        people[(size_t)i] = std::move(people.back());
        by_id[people[(size_t)i].user_id] = i;
    }
    people.pop_back();
}

} // namespace

void people_place_text(float longitude, float latitude, char *out, int size)
{
    double km = 0;
    const City *c = city_nearest(longitude, latitude, &km);
    if (c && km <= PERSON_CITY_RADIUS_KM) {
        snprintf(out, (size_t)size, "%s%s%s", c->name, c->country[0] ? ", " : "", c->country);
        return;
    }
    char a[32], b[32];
    coordinate_with_hemisphere(latitude, 1, a, (int)sizeof a);
    coordinate_with_hemisphere(longitude, 0, b, (int)sizeof b);
    snprintf(out, (size_t)size, "%s %s", a, b);
}

void people_joined(uint32_t user_id, const char *nickname, int nickname_length, float longitude,
                   float latitude, uint8_t r, uint8_t g, uint8_t b, int64_t now)
{
    // A repeated join replaces the old entry, so an id never has two; the generation then rises
    // twice.
    people_left(user_id);
    Person p = {};
    p.user_id = user_id;
    p.r = r;
    p.g = g;
    p.b = b;
    p.longitude = longitude;
    p.latitude = latitude;
    p.last_activity = now;
    display_text_escape(p.nickname, (int)sizeof p.nickname, nickname, nickname_length);
    people_place_text(longitude, latitude, p.place, (int)sizeof p.place);
    // Nickname first, because the view also sorts by this string. The newline keeps a match from
    // running across the two parts, and as it orders below printable characters, "ann" comes
    // before "anna".
    p.search = text_fold(p.nickname) + "\n" + text_fold(p.place);
    by_id[user_id] = (int32_t)people.size();
    people.push_back(std::move(p));
    generation++;
}

void people_left(uint32_t user_id)
{
    auto it = by_id.find(user_id);
    if (it == by_id.end()) return;
    remove_at(it->second);
    generation++;
}

void people_clear()
{
    people.clear();
    by_id.clear();
    // Raised rather than reset to zero, so a view made before the clear cannot match again.
    generation++;
}

void people_touch(uint32_t user_id, int64_t now)
{
    auto it = by_id.find(user_id);
    if (it == by_id.end()) return;
    people[(size_t)it->second].last_activity = now;
    generation++;
}

int people_count()
{
    return (int)people.size();
}

// The pointer holds only until the list next changes: a join may reallocate the vector and a leave
// may move another person into the slot.
const Person *people_find(uint32_t user_id)
{
    auto it = by_id.find(user_id);
    return it == by_id.end() ? nullptr : &people[(size_t)it->second];
}

const Person *people_find_nickname(const char *nickname)
{
    for (const Person &p : people)
        if (strcmp(p.nickname, nickname) == 0) return &p;
    return nullptr;
}

uint64_t people_generation()
{
    return generation;
}

const Person *people_at(int32_t index)
{
    return index >= 0 && index < (int32_t)people.size() ? &people[(size_t)index] : nullptr;
}

void people_view(const char *query, PeopleSort sort, float longitude, float latitude,
                 std::vector<int32_t> *out)
{
    out->clear();
    std::string folded = text_fold(query ? query : "");
    // The query never spans the nickname and the place.
    if (folded.find('\n') != std::string::npos) return;
    for (int32_t i = 0; i < (int32_t)people.size(); i++)
        if (text_fold_contains(people[(size_t)i].search, folded)) out->push_back(i);
    // Indexed like people, not like out, so the comparison can use a row's value directly; worked
    // out once per matching row instead of at every comparison.
    std::vector<double> km;
    if (sort == PEOPLE_BY_DISTANCE) {
        km.resize(people.size());
        for (int32_t i : *out)
            km[(size_t)i] = city_distance_km(longitude, latitude, people[(size_t)i].longitude,
                                             people[(size_t)i].latitude);
    }
    // The id settles equal strings: std::sort is not stable, and without it their order could
    // change between views.
    auto by_name = [](int32_t a, int32_t b) {
        int c = strcmp(people[(size_t)a].search.c_str(), people[(size_t)b].search.c_str());
        return c != 0 ? c < 0 : people[(size_t)a].user_id < people[(size_t)b].user_id;
    };
    std::sort(out->begin(), out->end(), [&](int32_t a, int32_t b) {
        if (sort == PEOPLE_BY_DISTANCE && km[(size_t)a] != km[(size_t)b])
            return km[(size_t)a] < km[(size_t)b];
        const Person &pa = people[(size_t)a], &pb = people[(size_t)b];
        if (sort == PEOPLE_BY_ACTIVITY && pa.last_activity != pb.last_activity)
            return pa.last_activity > pb.last_activity;
        return by_name(a, b);
    });
}
