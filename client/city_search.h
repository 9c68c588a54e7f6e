// The cities a home coordinate can be chosen by name, and a user's place named by:
// assets/cities.txt ("name=longitude,latitude[,country]" in millionths of a degree, '#'
// comments), read once from the working folder, and a search by part of the name. Main thread
// only.
#pragma once

#include <cstdint>

inline constexpr int CITY_NAME_SIZE = 33;
inline constexpr int CITY_COUNTRY_SIZE = 33;
inline constexpr int CITY_CAPACITY = 1024;
// In the data folder.
inline constexpr const char *CITY_LIST_FILE = "cities.txt";

struct City {
    char name[CITY_NAME_SIZE];
    int32_t longitude, latitude;     // millionths of a degree
    char country[CITY_COUNTRY_SIZE]; // empty when the file names none
};

// Reads the file (again); how many cities it gave (0 when it is missing).
int city_list_load(const char *path);
// Up to max cities whose names contain the query (any letter case), in file order; names that
// start with it come first. An empty query finds nothing.
int city_search(const char *query, const City **out, int max);
// The city nearest to the coordinate (degrees) with its great-circle distance in km, or null
// when the list is empty.
const City *city_nearest(float longitude, float latitude, double *km);
// The great-circle distance in km between two coordinates in degrees.
double city_distance_km(float longitude1, float latitude1, float longitude2, float latitude2);

// "35°40'52\" N" or "139°46'0\" E": a coordinate in degrees with its hemisphere letter
// instead of a sign (so -0.5 shows as 0°30'0" S, not as 0°30'0").
void coordinate_with_hemisphere(float degrees, int is_latitude, char *out, int size);
