// The subsolar point at dates whose sun is known: equinox and solstice noons and midnights.
#include "scene/sun_position.h"

#include <gtest/gtest.h>

namespace
{

struct SunCase {
    const char *when;
    int64_t unix_seconds;
    float longitude, latitude, tolerance;
};

TEST(SunPosition, SubsolarPointAtKnownDates)
{
    // Longitudes carry the equation of time: the sun is 7.3 minutes late over Greenwich on
    // 21 March (1.8 degrees east at 12:00), 1.7 late on 21 June and 16.4 early on 3 November.
    const SunCase cases[] = {
        {"2027-03-21 12:00", 1805630400, 1.8f, 0.2f, 0.5f},
        {"2027-03-21 00:00", 1805587200, -178.2f, 0.0f, 0.5f},
        {"2027-06-21 12:00", 1813579200, 0.4f, 23.44f, 0.5f},
        {"2026-11-03 12:00", 1793707200, -4.1f, -15.2f, 0.5f},
    };
    for (const SunCase &c : cases) {
        float lon, lat;
        sun_subsolar_point(c.unix_seconds, &lon, &lat);
        EXPECT_NEAR(lon, c.longitude, c.tolerance) << c.when;
        EXPECT_NEAR(lat, c.latitude, c.tolerance) << c.when;
    }
}

} // namespace
