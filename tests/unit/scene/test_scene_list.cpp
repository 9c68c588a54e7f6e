// The scene list: order, lookup, freeing and the update pass's removal rules.
#include "scene/scene_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Builds lists through scene_object_create and reads them back from scene_list_head, by walking
// the next links or by a lookup. names() flattens the list into strings, so one expectation
// compares the whole order. The list and the callback counters are global: the fixture frees every
// object after a test, and a test that counts calls zeroes its counters first. Removal by mark
// takes two steps, since a mark only flags the object and scene_update_all frees it later.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        out.push_back(o->name);
    return out;
}

class SceneList : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Objects left over here would appear in the next test's order and lookups.
        scene_free_all();
    }
};

TEST_F(SceneList, PriorityOrderKeepsCreationOrderAmongTies)
{
    scene_object_create(0, 0, "one");
    scene_object_create(0, 0, "two");
    scene_object_create(0, 0, "three");
    // The lowest priority goes to the front although it is created fourth. "five" has priority 0
    // again and goes behind the earlier zeros, not beside "four".
    scene_object_create(-1, 0, "four");
    scene_object_create(0, 0, "five");
    EXPECT_EQ(names(), (std::vector<std::string>{"four", "one", "two", "three", "five"}));
    // The back links mirror the forward ones.
    SceneObject *head = scene_list_head();
    EXPECT_EQ(head->prev, nullptr);
    EXPECT_EQ(head->next->prev, head);
}

TEST_F(SceneList, CreationDefaults)
{
    SceneObject *o = scene_object_create(0, 16, "x");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->group, SCENE_NO_GROUP);
    // If the default equalled the user point group, marking that group would also remove objects
    // that were never given one.
    EXPECT_NE(o->group, SCENE_GROUP_USER_POINTS);
    EXPECT_EQ(o->mesh_id, -1);
    EXPECT_EQ(o->remove_mark, 0);
    EXPECT_EQ(o->position.x, 0.0f);
    EXPECT_EQ(o->on_update, nullptr);
    EXPECT_NE(o->data, nullptr);
    SceneObject *bare = scene_object_create(0, 0, "bare");
    EXPECT_EQ(bare->data, nullptr);
}

TEST_F(SceneList, FindReturnsTheOlderOfTwoEqualNamesAndIsCaseSensitive)
{
    EXPECT_EQ(scene_object_find("a"), nullptr);
    SceneObject *first = scene_object_create(0, 0, "a");
    scene_object_create(0, 0, "a");
    EXPECT_EQ(scene_object_find("a"), first);
    EXPECT_EQ(scene_object_find("A"), nullptr);
    EXPECT_EQ(scene_object_find(nullptr), nullptr);
}

// The lookup by name follows the list through creations and frees of repeated names: the
// first in list order, also when a later creation stands before it by its priority.
TEST_F(SceneList, FindFollowsRepeatedNamesThroughCreationAndFreeing)
{
    SceneObject *late = scene_object_create(5, 0, "same");
    SceneObject *early = scene_object_create(1, 0, "same"); // stands before the first
    SceneObject *other = scene_object_create(0, 0, "other");
    EXPECT_EQ(scene_object_find("same"), early);
    EXPECT_EQ(scene_object_find("other"), other);
    scene_object_free(early);
    EXPECT_EQ(scene_object_find("same"), late);
    // Priority 9 puts this one behind "late" with 5, so it is found only once "late" is gone.
    SceneObject *again = scene_object_create(9, 0, "same");
    scene_object_free(late);
    EXPECT_EQ(scene_object_find("same"), again);
    EXPECT_EQ(scene_object_remove("same"), 1);
    EXPECT_EQ(scene_object_find("same"), nullptr);
    EXPECT_EQ(scene_object_remove("same"), 0);
    // Many distinct names on top of the frees: the last one must be found, the one just past the
    // end must not, and an object older than all of them must still be reachable.
    for (int i = 0; i < 3000; i++)
        scene_object_create(0, 0, ("upoint_" + std::to_string(i)).c_str());
    EXPECT_STREQ(scene_object_find("upoint_2999")->name, "upoint_2999");
    EXPECT_EQ(scene_object_find("upoint_3000"), nullptr);
    EXPECT_EQ(scene_object_find("other"), other);
}

TEST_F(SceneList, FreeingHeadAndOnlyObject)
{
    SceneObject *a = scene_object_create(0, 0, "a");
    SceneObject *b = scene_object_create(0, 0, "b");
    EXPECT_EQ(scene_object_free(a), 1);
    EXPECT_EQ(scene_list_head(), b);
    // The new head must drop its back link, which would otherwise point at the freed object.
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(scene_object_remove("b"), 1);
    EXPECT_EQ(scene_list_head(), nullptr);
    EXPECT_EQ(scene_object_free(nullptr), 0);
    EXPECT_EQ(scene_object_remove("b"), 0);
}

TEST_F(SceneList, LongNameIsCutTo63Characters)
{
    std::string long_name(80, 'n');
    scene_object_create(0, 0, long_name.c_str());
    // The argument of the lookup is not cut, so 80 characters do not match the 63 that were
    // stored.
    EXPECT_EQ(scene_object_find(long_name.c_str()), nullptr);
    SceneObject *o = scene_object_find(std::string(63, 'n').c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(o->name).size(), 63u);
}

int freed_calls;
int update_calls;
int draw_calls;

void count_free(SceneObject *o)
{
    freed_calls++;
    EXPECT_EQ(o->data, nullptr); // a data size of 0 gives no block
}

void mark_self(SceneObject *o)
{
    update_calls++;
    o->remove_mark = 1;
}

void count_draw(SceneObject *)
{
    draw_calls++;
}

TEST_F(SceneList, SelfMarkedObjectIsFreedByTheNextUpdatePass)
{
    freed_calls = update_calls = draw_calls = 0;
    SceneObject *o = scene_object_create(0, 0, "self");
    o->on_update = mark_self;
    o->on_draw = count_draw;
    o->on_free = count_free;
    // The mark is set during this pass and the object survives it. The second pass frees the
    // object without calling on_update again, so update_calls stays at 1.
    scene_update_all();
    EXPECT_EQ(update_calls, 1);
    EXPECT_EQ(freed_calls, 0);
    ASSERT_EQ(scene_object_find("self"), o);
    // A frame drawn in between still shows it once.
    for (SceneObject *p = scene_list_head(); p; p = p->next)
        if (p->on_draw) p->on_draw(p);
    EXPECT_EQ(draw_calls, 1);
    scene_update_all();
    EXPECT_EQ(update_calls, 1);
    EXPECT_EQ(freed_calls, 1);
    EXPECT_EQ(scene_object_find("self"), nullptr);
}

TEST_F(SceneList, MarkingGroupZeroRemovesOnlyUserMarkers)
{
    for (const char *n : {"earth", "moon", "space", "msg_1", "router_1"})
        scene_object_create(0, 0, n);
    for (const char *n : {"upoint_1", "upoint_2"})
        scene_object_create(0, 0, n)->group = SCENE_GROUP_USER_POINTS;
    // The ungrouped objects keep SCENE_NO_GROUP and so are passed over.
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    scene_update_all();
    EXPECT_EQ(names(), (std::vector<std::string>{"earth", "moon", "space", "msg_1", "router_1"}));
}

TEST_F(SceneList, FreeAllRunsEveryFreeCallback)
{
    freed_calls = 0;
    // All three share one name, so a free that worked by distinct name would count fewer than 3.
    for (int i = 0; i < 3; i++)
        scene_object_create(0, 0, "o")->on_free = count_free;
    scene_free_all();
    EXPECT_EQ(freed_calls, 3);
    EXPECT_EQ(scene_list_head(), nullptr);
}

} // namespace
