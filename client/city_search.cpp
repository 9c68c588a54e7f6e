/*
 * Parses a text file of cities into one fixed table, which name search and nearest-city lookup
 * then scan from start to end. Both hand out pointers into that table, so a later load overwrites
 * what they point to. Nothing here locks the table.
 */
#include "client/city_search.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

City cities[CITY_CAPACITY];
int city_count = 0;

bool contains_at(const char *name, const char *query, int at)
{
    for (int i = 0; query[i]; i++)
        if (tolower((unsigned char)name[at + i]) != tolower((unsigned char)query[i])) return false;
    return true;
}

// -1 when the name does not contain the query, else where it starts.
int find_in(const char *name, const char *query)
{
    int n = (int)strlen(name), q = (int)strlen(query);
    for (int at = 0; at + q <= n; at++)
        if (contains_at(name, query, at)) return at;
    return -1;
}

// Takes name=longitude,latitude with an optional ,country, in millionths of a degree:
// "X=2500000,-1000000" is 2.5 east, 1 south. The slot is written only after all checks pass, so a
// rejected line leaves it untouched.
bool parse_line(const char *line, City *c)
{
    const char *eq = strchr(line, '=');
    if (line[0] == '#' || !eq || eq == line || eq - line >= CITY_NAME_SIZE) return false;
    char *end = nullptr;
    long lon = strtol(eq + 1, &end, 10);
    if (end == eq + 1 || *end != ',') return false;
    const char *lat_text = end + 1;
    long lat = strtol(lat_text, &end, 10);
    if (end == lat_text || labs(lon) > 180000000 || labs(lat) > 90000000) return false;
    snprintf(c->country, sizeof c->country, "%s", *end == ',' ? end + 1 : "");
    memcpy(c->name, line, (size_t)(eq - line));
    c->name[eq - line] = '\0';
    c->longitude = (int32_t)lon;
    c->latitude = (int32_t)lat;
    return true;
}

} // namespace

int city_list_load(const char *path)
{
    // Reset before opening, so a failed open leaves an empty list rather than the previous one.
    city_count = 0;
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[256];
    while (city_count < CITY_CAPACITY && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (parse_line(line, &cities[city_count])) city_count++;
    }
    fclose(f);
    return city_count;
}

int city_search(const char *query, const City **out, int max)
{
    if (!query || !query[0] || max <= 0) return 0;
    int found = 0;
    // Pass 0 takes names that start with the query, pass 1 those holding it further in: "york"
    // lists York before New York, and no entry twice.
    for (int pass = 0; pass < 2 && found < max; pass++) {
        for (int i = 0; i < city_count && found < max; i++) {
            int at = find_in(cities[i].name, query);
            if (at < 0 || (pass == 0) != (at == 0)) continue;
            out[found++] = &cities[i];
        }
    }
    return found;
}

double city_distance_km(float longitude1, float latitude1, float longitude2, float latitude2)
{
    constexpr double EARTH_RADIUS_KM = 6371.0, RADIANS = 3.14159265358979323846 / 180.0;
    double p1 = latitude1 * RADIANS, p2 = latitude2 * RADIANS;
    double dp = p2 - p1, dl = (longitude2 - longitude1) * RADIANS;
    double a = std::sin(dp / 2) * std::sin(dp / 2) +
               std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Haversine formula; rounding can push a just above 1 for opposite points, where asin would
    // give NaN.
    return 2.0 * EARTH_RADIUS_KM * std::asin(std::sqrt(a < 1.0 ? a : 1.0));
}

// With an empty list this returns null and sets km to 0. On a tie the earlier entry wins.
const City *city_nearest(float longitude, float latitude, double *km)
{
    const City *best = nullptr;
    double best_km = 0;
    for (int i = 0; i < city_count; i++) {
        double d = city_distance_km(longitude, latitude, (float)cities[i].longitude * 1e-6f,
                                    (float)cities[i].latitude * 1e-6f);
        if (!best || d < best_km) {
            best = &cities[i];
            best_km = d;
        }
    }
    if (km) *km = best_km;
    return best;
}

// Each part is truncated, not rounded, and the sign becomes the letter: latitude -12.5625 gives 12
// degrees, 33 minutes, 45 seconds S.
void coordinate_with_hemisphere(float degrees, int is_latitude, char *out, int size)
{
    char letter = is_latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    double a = std::fabs((double)degrees);
    int d = (int)a;
    int m = (int)((a - d) * 60.0);
    int s = (int)(((a - d) * 60.0 - m) * 60.0);
    snprintf(out, (size_t)size, "%d\xC2\xB0%d'%d\" %c", d, m, s, letter);
}
