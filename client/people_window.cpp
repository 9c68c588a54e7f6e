// people_window: the People window's state and events.
#include "client/people_window.h"

#include "client/conversations.h"
#include "client/history_store.h"
#include "client/session.h"

#include "base/debug_text.h"
#include "base/settings.h"

#include "scene/camera.h"

#include <cstdio>
#include <cstring>

namespace
{

PeopleWindow window = {};

void unlight(uint32_t user_id)
{
    if (UserPoint *u = user_point_data(user_point_find(user_id))) u->highlighted = 0;
}

// Distances are from the user's own login place; the origin until he has one.
void own_place(float *longitude, float *latitude)
{
    int32_t lo = setting_number(Setting::longitude), la = setting_number(Setting::latitude);
    // Both halves must be set, or the pair falls back to 0, 0. The settings hold millionths of a
    // degree: 35500000 becomes 35.5.
    bool known = lo != SETTING_UNSET_COORDINATE && la != SETTING_UNSET_COORDINATE;
    *longitude = known ? (float)lo * 1e-6f : 0.0f;
    *latitude = known ? (float)la * 1e-6f : 0.0f;
}

} // namespace

PeopleWindow *people_window()
{
    return &window;
}

void people_window_toggle()
{
    window.open = !window.open;
    debug_text("people window: %s", window.open ? "open" : "closed");
}

const std::vector<int32_t> &people_window_rows()
{
    // The rows are rebuilt only when the list, the sort or the query differs from the last build;
    // view_made covers the first call, when the zeroed fields could already match. The reference
    // returned is to window.view, whose contents the next rebuild replaces.
    if (window.view_made && window.view_generation == people_generation() &&
        window.view_sort == window.sort && strcmp(window.view_query, window.query) == 0)
        return window.view;
    float lo = 0, la = 0;
    own_place(&lo, &la);
    people_view(window.query, (PeopleSort)window.sort, lo, la, &window.view);
    window.view_generation = people_generation();
    window.view_sort = window.sort;
    snprintf(window.view_query, sizeof window.view_query, "%s", window.query);
    window.view_made = 1;
    debug_text("people window: %d of %d shown", (int)window.view.size(), people_count());
    return window.view;
}

void people_window_pick(uint32_t user_id, double now)
{
    window.selected = user_id;
    UserPoint *u = user_point_data(user_point_find(user_id));
    // Without a marker the row is still selected, but the camera and the earlier highlight stay as
    // they are.
    if (!u) return;
    // Keeps one marker lit at a time; picking the same user again just flies there and restarts
    // the time.
    if (window.highlighted && window.highlighted != user_id) unlight(window.highlighted);
    camera_fly_to(u->longitude, u->latitude);
    u->highlighted = 1;
    window.highlighted = user_id;
    window.highlight_until = now + PEOPLE_HIGHLIGHT_SECONDS;
    debug_text("people window: picked %u", user_id);
}

void people_window_tick(double now)
{
    // Zero means nothing is lit. The time must come from the same clock as the one given to
    // people_window_pick, which set the end.
    if (!window.highlighted || now < window.highlight_until) return;
    unlight(window.highlighted);
    window.highlighted = 0;
}

void people_window_activate(uint32_t user_id)
{
    const Person *p = people_find(user_id);
    // Conversations are opened by nickname, not id; someone who has left the list meanwhile opens
    // nothing.
    if (p) conversation_open(HISTORY_KIND_PERSON, p->nickname);
}

int people_window_unread(const Person *p)
{
    const Conversation *c = conversation_find(HISTORY_KIND_PERSON, p->nickname);
    return c ? c->unread : 0;
}
