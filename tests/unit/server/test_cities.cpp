// The city list: its format, bad lines, and the list we ship.
#include "server/cities.h"
#include "server/server_options.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace
{

// Longitude comes first, in millionths of a degree: 139691700 is 139.6917 east. The limits of 180
// and 90 degrees are themselves allowed. A third field may follow, but not an empty one, a number
// or one with a leading space.
TEST(Cities, Positions)
{
    int32_t lon = 0, lat = 0;
    EXPECT_EQ(cities_parse_position("139691700,35689500", &lon, &lat), 0);
    EXPECT_EQ(lon, 139691700);
    EXPECT_EQ(lat, 35689500);
    EXPECT_EQ(cities_parse_position("-180000000,-90000000", &lon, &lat), 0);
    EXPECT_EQ(lon, -180000000);
    EXPECT_EQ(cities_parse_position("2352200,48856600,France", &lon, &lat), 0);
    EXPECT_EQ(lat, 48856600);
    const char *bad[] = {"",
                         "1",
                         "1,",
                         ",1",
                         "1,2,3",
                         "1;2",
                         "180000001,0",
                         "0,90000001",
                         "0,-90000001",
                         "x,1",
                         "1,2 ",
                         "99999999999999,0",
                         "1,2,",
                         "1,2, France"};
    for (const char *text : bad)
        EXPECT_EQ(cities_parse_position(text, &lon, &lat), -1) << text;
}

// Four lines count as skipped: no equals sign, a longitude of 200 degrees, an empty name and a
// name over 32 bytes. Blank lines and comments don't count, even a comment that holds "=1,2".
TEST(Cities, LoadSkipsBadLinesAndKeepsTheRest)
{
    char path[128];
    snprintf(path, sizeof path, "/tmp/parvela-cities-test-%d.txt", (int)getpid());
    FILE *f = fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fputs("# comment=1,2\n"
          "Lima=-77042800,-12046400\r\n"
          "\n"
          "no equals sign\n"
          "Far Away=200000000,0\n"
          "=1,2\n"
          "A name that is much longer than thirty-two bytes=1,2\n"
          "Oslo=10752200,59913900\n",
          f);
    fclose(f);
    static CityList list;
    char error[256] = {0};
    EXPECT_EQ(cities_load(&list, path, error, (int)sizeof error), 2);
    EXPECT_EQ(list.skipped, 4);
    EXPECT_STREQ(list.cities[0].name, "Lima");
    EXPECT_EQ(list.cities[0].latitude, -12046400);
    EXPECT_STREQ(list.cities[1].name, "Oslo");
    EXPECT_EQ(list.cities[1].name_length, 4);
    unlink(path);
    // With the file removed the load returns -1, which differs from 0 for a file without usable
    // cities.
    EXPECT_EQ(cities_load(&list, path, error, (int)sizeof error), -1);
    EXPECT_NE(strstr(error, path), nullptr);
}

// A failed load gives -1, so the size check catches it and the loops below don't run.
TEST(Cities, TheShippedListIsCleanAndLargeEnough)
{
    static CityList list;
    char error[256] = {0};
    int count =
        cities_load(&list, PARVELA_SOURCE_DIR "/assets/cities.txt", error, (int)sizeof error);
    EXPECT_GE(count, SERVER_MAX_DEMO_USERS) << error;
    EXPECT_EQ(list.skipped, 0);
    // Compares each pair once, byte for byte, so no two cities share a name.
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            ASSERT_STRNE(list.cities[i].name, list.cities[j].name);
}

} // namespace
