// The subsolar point: the sun's right ascension and declination, less the sidereal rotation.
#include "scene/sun_position.h"

#include <cmath>

namespace
{

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180.0;
constexpr double UNIX_EPOCH_JD = 2440587.5; // 1970-01-01 00:00 UTC
constexpr double J2000_JD = 2451545.0;      // 2000-01-01 12:00 TT (UTC is close enough)

// fmod keeps the sign of its argument, so negative results are moved up: -30 becomes 330, and 725
// becomes 5.
double wrap_degrees(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

} // namespace

void sun_subsolar_point(int64_t unix_seconds, float *longitude, float *latitude)
{
    // Days since the J2000 epoch, negative before it; 946728000 seconds gives exactly 0.
    double n = double(unix_seconds) / 86400.0 + UNIX_EPOCH_JD - J2000_JD;
    double mean_longitude = wrap_degrees(280.460 + 0.9856474 * n);
    double anomaly = wrap_degrees(357.528 + 0.9856003 * n) * RAD;
    double ecliptic =
        (mean_longitude + 1.915 * std::sin(anomaly) + 0.020 * std::sin(2.0 * anomaly)) * RAD;
    double obliquity = (23.439 - 0.0000004 * n) * RAD;
    // atan2 keeps the quadrant, which a plain arctangent of the quotient would lose.
    double right_ascension =
        std::atan2(std::cos(obliquity) * std::sin(ecliptic), std::cos(ecliptic)) / RAD;
    double declination = std::asin(std::sin(obliquity) * std::sin(ecliptic)) / RAD;
    double sidereal = wrap_degrees(280.46061837 + 360.98564736629 * n);
    // The difference can fall far below zero, so it is wrapped first and then moved to the -180 to
    // 180 range: 270 becomes -90.
    double lon = wrap_degrees(right_ascension - sidereal);
    *longitude = float(lon > 180.0 ? lon - 360.0 : lon);
    *latitude = float(declination);
}
