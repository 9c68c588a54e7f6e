// people_window: what the People window does, apart from drawing it: its open state, the
// search and the sort, the view it shows (made again only when the list, the query or the sort
// changed), the pick that turns the camera to a user and highlights his marker a few seconds,
// and the activation that opens the conversation with him. Main thread only.
#pragma once

#include "client/people_list.h"

#include <cstdint>
#include <vector>

inline constexpr int PEOPLE_QUERY_SIZE = 128;
inline constexpr double PEOPLE_HIGHLIGHT_SECONDS = 4.0;

struct PeopleWindow {
    int32_t open;
    char query[PEOPLE_QUERY_SIZE];
    int32_t sort; // PeopleSort
    uint32_t selected;
    uint32_t highlighted; // the marker lit by the last pick; 0 none
    double highlight_until;
    std::vector<int32_t> view;
    // What the view was made of.
    uint64_t view_generation;
    char view_query[PEOPLE_QUERY_SIZE];
    int32_t view_sort;
    int32_t view_made;
};

PeopleWindow *people_window();
void people_window_toggle();
// The rows to show now (the view made again when needed).
const std::vector<int32_t> &people_window_rows();
// A click on his row at `now` (seconds of any steady clock).
void people_window_pick(uint32_t user_id, double now);
// Ends a highlight whose time is up.
void people_window_tick(double now);
// Enter or a double click: his conversation opens.
void people_window_activate(uint32_t user_id);
// Unread texts from the person of that row.
int people_window_unread(const Person *p);
