// cities: the city list that demo users live at (assets/cities.txt). Server thread only.
//
// File format: "#" lines are comments; every other line is
//   name=longitude,latitude
// with the coordinates in signed millionths of a degree (east and north positive), the name
// 1 to 32 bytes without control characters (it becomes the demo user's nickname).
#ifndef PARVELA_CITIES_H
#define PARVELA_CITIES_H

#include "protocol/messages.h"

#include <stdint.h>

#define CITIES_MAX 1024

struct City {
    char name[PROTOCOL_NICKNAME_MAX + 1];
    int32_t name_length;
    int32_t longitude;
    int32_t latitude;
};

struct CityList {
    City cities[CITIES_MAX];
    int32_t count;
    int32_t skipped; // lines that were not a valid city (each logged with its number)
};

// Reads the file. Returns the number of cities (0 or more), or -1 when it cannot be read
// (message in error). Bad lines are skipped and logged, never fatal.
int cities_load(CityList *out, const char *path, char *error, int error_size);

// Parses one value "longitude,latitude" or "longitude,latitude,country" (the country, for the
// clients, starts with a letter and is not read here). 0, or -1 (not two whole numbers, out of
// range, or what follows them is no country).
int cities_parse_position(const char *value, int32_t *longitude, int32_t *latitude);

#endif
