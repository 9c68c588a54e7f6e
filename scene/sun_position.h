// Where the sun stands for a UTC time: the subsolar point, from the standard low-precision
// solar coordinates (mean longitude and anomaly, the ecliptic's obliquity, Greenwich mean
// sidereal time), good to about 0.01 degree within a few centuries of 2000. Pure; any thread.
#pragma once

#include <cstdint>

// The longitude (east positive, -180 to 180) and latitude in degrees of the point on the earth
// with the sun in its zenith at unix_seconds (UTC).
void sun_subsolar_point(int64_t unix_seconds, float *longitude, float *latitude);
