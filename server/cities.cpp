// cities: reading the city list with the engine's key-value reader.
#include "server/cities.h"

#include "engine/include/qel.h"
#include "server/login_check.h"
#include "server/server_log.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// The reader's callback has no user pointer; loads run one at a time on the server thread.
CityList *loading = nullptr;

// Leaves *end at the first unread character, so the caller can check the separator; *out is
// written only on success.
int parse_coordinate(const char *text, char **end, long limit, int32_t *out)
{
    errno = 0;
    long value = strtol(text, end, 10);
    // No digits leave *end at text; a number too big for long sets errno.
    if (*end == text || errno != 0 || value < -limit || value > limit) return -1;
    *out = (int32_t)value;
    return 0;
}

int add_city(const char *path, int line_number, const char *key, const char *value)
{
    (void)path;
    char safe[LOG_SAFE_NICKNAME];
    int length = (int)strlen(key);
    // The next free slot, claimed only by the count++ below, so a refused line leaves it to the
    // next one.
    City *c = loading->count < CITIES_MAX ? &loading->cities[loading->count] : nullptr;
    if (c == nullptr || !login_nickname_ok(key, length) ||
        cities_parse_position(value, &c->longitude, &c->latitude) != 0) {
        loading->skipped++;
        server_log("cities: line %d skipped (%s): \"%s\"", line_number,
                   c == nullptr ? "list full" : "not name=longitude,latitude in millionths",
                   log_safe_text(safe, (int)sizeof safe, key, length));
        return 0;
    }
    // Copies the terminator too, and relies on login_nickname_ok to have refused a key longer than
    // name holds.
    memcpy(c->name, key, (size_t)length + 1);
    c->name_length = length;
    loading->count++;
    return 0;
}

} // namespace

// "13400000,52500000,de" gives 13400000 and 52500000; the outputs stay untouched on failure.
int cities_parse_position(const char *value, int32_t *longitude, int32_t *latitude)
{
    char *end = nullptr;
    int32_t lon = 0, lat = 0;
    if (parse_coordinate(value, &end, LOGIN_LONGITUDE_LIMIT, &lon) != 0 || *end != ',') return -1;
    const char *second = end + 1;
    if (parse_coordinate(second, &end, LOGIN_LATITUDE_LIMIT, &lat) != 0) return -1;
    // After the latitude, the end or a comma and letter: "1,2,de" passes, "1,2," and "1,2,3" do
    // not. The cast keeps bytes above 127 valid for isalpha.
    if (*end != '\0' && !(end[0] == ',' && isalpha((unsigned char)end[1]))) return -1;
    *longitude = lon;
    *latitude = lat;
    return 0;
}

int cities_load(CityList *out, const char *path, char *error, int error_size)
{
    out->count = 0;
    out->skipped = 0;
    // Must be set before the read, since add_city stores through it.
    loading = out;
    int status = qel_read_key_value_file(path, add_city);
    loading = nullptr;
    if (status < 0) {
        snprintf(error, (size_t)error_size, "cannot read the city list %s", path);
        return -1;
    }
    return out->count;
}
