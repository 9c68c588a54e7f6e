// The people list's logic without a window: names made safe, letter case folded in any script,
// the place named by the nearest city, and the view filtered and sorted as the user asks.
#include "client/city_search.h"
#include "client/display_text.h"
#include "client/people_list.h"
#include "client/text_fold.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Checks the people list from its text helpers up to the finished view. Folding makes searches
// ignore letter case, and escaping turns control characters in nicknames into visible text. The
// People fixture loads three cities and empties the list before each test, because both are state
// shared by the whole program. Its tests then add people through join and read nicknames back
// through view, which filters and sorts as seen from Paris.
TEST(TextFold, CapitalsOfEveryCasedScriptMatchTheirSmallLetters)
{
    struct Case {
        const char *text, *query;
        bool found;
    };
    // Both sides are folded before the search, so capitals may stand in either one. The Polish
    // literals are split because a hex escape swallows every hex digit after it: \xB3 followed by
    // d would be read as one number.
    const Case cases[] = {
        {"Tokyo", "tok", true},
        {"S\xC3\xA3o Paulo", "S\xC3\x83O", true}, // São / SÃO
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\xBC\xD0\x9E\xD0\xA1",
         true}, // Москва / мОС
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xCE\xB1\xCE\x98", true}, // Αθήνα / αΘ
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x82\xC3\x93"
         "D\xC5\xB9",
         true},                                             // Łódź / łÓDŹ
        {"\xE5\x8C\x97\xE4\xBA\xAC", "\xE4\xBA\xAC", true}, // 北京 / 京: no case, found as is
        {"Tokyo", "kyoto", false},
        {"anything", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_fold_contains(text_fold(c.text), text_fold(c.query)), c.found)
            << c.text << " / " << c.query;
}

TEST(DisplayTextEscape, ControlCharactersShowEscapedAndNothingElseChanges)
{
    struct Case {
        std::string in, out;
    };
    // The explicit lengths let a text carry a zero byte. NEL is two bytes in UTF-8 but is shown by
    // its code point, 85, while broken UTF-8 gives one question mark for each bad byte.
    const Case cases[] = {
        {"bob", "bob"},
        {std::string("a\nb\x1b[2J", 7), "a\\x0Ab\\x1B[2J"},
        {std::string("z\0z", 3), "z\\x00z"},
        {"\xC2\x85x", "\\x85x"},                  // C1 NEL
        {"\xFF\xE2\x82", "???"},                  // broken UTF-8
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // an emoji stays
    };
    for (const Case &c : cases) {
        char out[PERSON_NICKNAME_SIZE];
        display_text_escape(out, (int)sizeof out, c.in.data(), (int)c.in.size());
        EXPECT_EQ(std::string(out), c.out);
    }
    // 32 control bytes fill the buffer exactly; a cut never splits an escape.
    std::string all(32, '\x01');
    char out[PERSON_NICKNAME_SIZE];
    // Each control byte becomes four characters: 32 of them make 128, and the terminating zero
    // comes on top.
    EXPECT_EQ(display_text_escape(out, (int)sizeof out, all.data(), 32), 128);
    char small[10];
    // Ten bytes leave nine for text. Two escapes take eight and a third does not fit, so the ninth
    // stays unused.
    EXPECT_EQ(display_text_escape(small, (int)sizeof small, all.data(), 32), 8);
}

class People : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string path = temp.path() + "/cities.txt";
        // Coordinates are in millionths of a degree, longitude first: 139691700 is 139.6917 east.
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the load reads it.
        std::ofstream(path) << "# test\nTokyo=139691700,35689500,Japan\nParis=2352200,48856600\n"
                               "S\xC3\xA3o Paulo=-46633300,-23550500\n";
        // The line starting with # is not counted as a city.
        ASSERT_EQ(city_list_load(path.c_str()), 3);
        people_clear();
    }
    void TearDown() override
    {
        people_clear();
        city_list_load("/nonexistent");
    }
    std::vector<std::string> view(const char *query, PeopleSort sort)
    {
        // The view yields positions in the list, not people. They are turned into nickname copies
        // at once, since a later join or leave can move the entries.
        std::vector<int32_t> rows;
        people_view(query, sort, 2.35f, 48.86f, &rows); // from Paris
        std::vector<std::string> names;
        for (int32_t i : rows)
            names.push_back(people_at(i)->nickname);
        return names;
    }
    void join(uint32_t id, const std::string &nickname, float lo, float la, int64_t at)
    {
        people_joined(id, nickname.data(), (int)nickname.size(), lo, la, 1, 2, 3, at);
    }
    TempFolder temp{"people"};
};

TEST_F(People, PlaceIsTheNearestCityOrTheCoordinate)
{
    char place[PERSON_PLACE_SIZE];
    // The country follows the city only where the file gives one, as it does for Tokyo but not for
    // São Paulo.
    people_place_text(139.7f, 35.6f, place, (int)sizeof place);
    EXPECT_STREQ(place, "Tokyo, Japan");
    people_place_text(-46.0f, -23.0f, place, (int)sizeof place);
    EXPECT_STREQ(place, "S\xC3\xA3o Paulo");
    // No city is close enough here, so the coordinate is written instead, latitude first: -10.5
    // becomes 10 degrees 30 minutes S.
    people_place_text(-150.0f, -10.5f, place, (int)sizeof place); // the middle of the Pacific
    EXPECT_STREQ(place, "10\xC2\xB0"
                        "30'0\" S 150\xC2\xB0"
                        "0'0\" W");
    double km = 0;
    // Paris lies about 16 km south and 26 km east of this point, roughly 30 km in all, which is
    // within the tolerance.
    ASSERT_NE(city_nearest(2.0f, 49.0f, &km), nullptr);
    EXPECT_NEAR(km, 28.5, 2.0);
}

TEST_F(People, ViewFiltersByNicknameOrPlaceAndSortsAsAsked)
{
    join(1, "zed", 139.7f, 35.7f, 100);  // Tokyo
    join(2, "Amy", 2.3f, 48.9f, 300);    // Paris
    join(3, "bob", -46.6f, -23.5f, 200); // São Paulo
    // The nickname is stored escaped, so the views and searches below meet the visible \x1B and
    // not the raw byte.
    join(4, std::string("e\x1bvil", 5), 0.0f, 0.0f, 50);
    EXPECT_EQ(view("", PEOPLE_BY_NICKNAME),
              (std::vector<std::string>{"Amy", "bob", "e\\x1Bvil", "zed"}));
    // From Paris the point at 0, 0 is nearer than São Paulo, and Tokyo is the farthest.
    EXPECT_EQ(view("", PEOPLE_BY_DISTANCE),
              (std::vector<std::string>{"Amy", "e\\x1Bvil", "bob", "zed"}));
    // The latest time comes first: 300, 200, 100, 50.
    EXPECT_EQ(view("", PEOPLE_BY_ACTIVITY),
              (std::vector<std::string>{"Amy", "bob", "zed", "e\\x1Bvil"}));
    // No nickname contains this query; zed is found through the place name Tokyo.
    EXPECT_EQ(view("TOK", PEOPLE_BY_NICKNAME), (std::vector<std::string>{"zed"}));
    EXPECT_EQ(view("s\xC3\x83o", PEOPLE_BY_NICKNAME), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(view("BO", PEOPLE_BY_NICKNAME), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(view("\\x1b", PEOPLE_BY_NICKNAME), (std::vector<std::string>{"e\\x1Bvil"}));
    EXPECT_TRUE(view("nobody", PEOPLE_BY_NICKNAME).empty());

    people_touch(4, 1000);
    // Time 1000 now beats Amy's 300, so the touched person moves from last to first.
    EXPECT_EQ(view("", PEOPLE_BY_ACTIVITY).front(), "e\\x1Bvil");
    uint64_t g = people_generation();
    people_left(2);
    // The generation must change when someone leaves, so that a holder of an older value can tell
    // its rows are out of date.
    EXPECT_NE(people_generation(), g);
    EXPECT_EQ(people_find(2), nullptr);
    EXPECT_STREQ(people_find(3)->nickname, "bob"); // the index map follows the move
    join(3, "bob2", 0.0f, 0.0f, 0);                // joined again: replaced, not doubled
    EXPECT_EQ(people_count(), 3);
    // The nickname lookup wants the whole name: bob2 does not answer to bob, and the replaced
    // entry is gone.
    EXPECT_EQ(people_find_nickname("bob"), nullptr);
    people_clear();
    EXPECT_EQ(people_count(), 0);
}

} // namespace
