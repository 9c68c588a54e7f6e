// demo_users: the simulated users' timetable.
#include "server/demo_users.h"

#include <stdio.h>
#include <string.h>

namespace
{

// The state must never be 0, since the shifts and XORs would then give 0 for ever;
// demo_users_start replaces a zero seed for this reason. The result is the upper half of the
// 64-bit product.
uint32_t next_random(DemoUsers *d)
{
    // xorshift64*: cheap, seedable, good enough for choosing cities and pauses.
    uint64_t x = d->random_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    d->random_state = x;
    return (uint32_t)((x * 0x2545F4914F6CDD1DULL) >> 32);
}

// Both ends are included: 2000 to 5000 takes the remainder by 3001, giving an offset of 0 to 3000.
// high must not be below low.
int64_t random_between(DemoUsers *d, int64_t low, int64_t high)
{
    return low + (int64_t)(next_random(d) % (uint32_t)(high - low + 1));
}

// A pause drawn from [low, high] milliseconds at the demo's pace (at least 1 ms).
int64_t pause_between(DemoUsers *d, int64_t low, int64_t high)
{
    int64_t scaled_low = (int64_t)((double)low * d->interval_scale);
    int64_t scaled_high = (int64_t)((double)high * d->interval_scale);
    // A small scale can truncate both ends to 0. Raising low to 1 and then high to low keeps the
    // range valid for random_between: at scale 0.0001, 2000 and 5000 both become 1, and the pause
    // is 1 ms.
    if (scaled_low < 1) scaled_low = 1;
    if (scaled_high < scaled_low) scaled_high = scaled_low;
    return random_between(d, scaled_low, scaled_high);
}

// Not scaled: the time a person takes to answer does not change with the demo's pace.
void keep_talking(DemoUser *u, int64_t now_ms)
{
    // Counted from the latest message, so each new one pushes the end further out. churn_one
    // compares against this time.
    u->talking_until_ms = now_ms + DEMO_TALK_MS;
}

int city_in_use(const DemoUsers *d, int32_t city)
{
    for (int i = 0; i < d->count; i++)
        if (d->users[i].city == city) return 1;
    return 0;
}

// A bright colour from a random hue (full value, strong saturation).
void random_colour(DemoUsers *d, DemoUser *u)
{
    // For example, hue 600 is sector 2 (600 / 256) with step 88, which picks {low, 255, rising} =
    // {48, 255, 88}.
    int hue = (int)(next_random(d) % 1536); // six sectors of 256 steps
    int step = hue % 256;
    uint8_t rising = (uint8_t)step, falling = (uint8_t)(255 - step), low = 48;
    uint8_t rgb[6][3] = {{255, rising, low},  {falling, 255, low}, {low, 255, rising},
                         {low, falling, 255}, {rising, low, 255},  {255, low, falling}};
    const uint8_t *c = rgb[hue / 256];
    // rising and falling run from 0 to 255, so they can drop below the floor of 48: hue 10 gives
    // {255, 10, 48}, and green is lifted to 48.
    u->red = c[0] < low ? low : c[0];
    u->green = c[1] < low ? low : c[1];
    u->blue = c[2] < low ? low : c[2];
}

// Lets one more user join at a free city. 1 joined, 0 no free city or no room.
int join_one(DemoUsers *d)
{
    // Every user holds a different city, so having fewer users than cities guarantees a free one.
    // Without this test the search below could loop for ever, and an empty city list would make
    // the remainder divide by zero.
    if (d->count >= SERVER_MAX_DEMO_USERS || d->count >= d->cities->count) return 0;
    int32_t city = (int32_t)(next_random(d) % (uint32_t)d->cities->count);
    // Walks on from the random start, wrapping at the end of the list, until a city is free.
    while (city_in_use(d, city))
        city = (city + 1) % d->cities->count;
    DemoUser *u = &d->users[d->count];
    u->city = city;
    u->talking_until_ms = 0;
    random_colour(d, u);
    // The entry counts as a user only once the hook has returned an id. On 0 the count stays as it
    // was and the next join overwrites the slot.
    u->id = d->hooks.join(&d->cities->cities[city], u->red, u->green, u->blue);
    if (u->id == 0) return 0;
    d->count++;
    return 1;
}

// The last user moves into the gap, so the order of users is not kept, and indices or DemoUser
// pointers held across this call may then mean someone else. The hook runs last, when the user and
// his queued answers are already gone from the tables.
void leave_one(DemoUsers *d, int index)
{
    uint32_t id = d->users[index].id;
    d->users[index] = d->users[d->count - 1];
    d->count--;
    // After a removal, i stays put because the entry moved in from the end has not been looked at
    // yet.
    for (int i = 0; i < d->reply_count;) {
        if (d->replies[i].from == id) {
            d->replies[i] = d->replies[--d->reply_count];
        } else {
            i++;
        }
    }
    d->hooks.leave(id);
}

DemoUser *find_user(DemoUsers *d, uint32_t id)
{
    // The pointer is good only until the next leave_one, which moves entries.
    for (int i = 0; i < d->count; i++)
        if (d->users[i].id == id) return &d->users[i];
    return nullptr;
}

// One user who is not talking to a real user leaves (none when all of them are).
void churn_one(DemoUsers *d, int64_t now_ms)
{
    // Also keeps the remainder below from dividing by zero.
    if (d->count < 1) return;
    int start = (int)(next_random(d) % (uint32_t)d->count);
    // Tries each user once from a random start, wrapping round, and stops at the first who is free
    // to go. It must return right after leave_one, which changes the array and the count.
    for (int k = 0; k < d->count; k++) {
        int i = (start + k) % d->count;
        if (d->users[i].talking_until_ms <= now_ms) {
            leave_one(d, i);
            return;
        }
    }
}

const char *city_name(const DemoUsers *d, const DemoUser *u)
{
    return d->cities->cities[u->city].name;
}

void chat_between_demo_users(DemoUsers *d)
{
    if (d->count < 2) return;
    int a = (int)(next_random(d) % (uint32_t)d->count);
    // b is drawn from one value fewer and then moved past a, so the two always differ and every
    // other user is equally likely to be meant. With 3 users and a = 1, a draw of 0 stays 0 and a
    // draw of 1 becomes 2.
    int b = (int)(next_random(d) % (uint32_t)(d->count - 1));
    if (b >= a) b++;
    const DemoUser *from = &d->users[a];
    d->hooks.flight(from->id, d->users[b].id, from->red, from->green, from->blue);
}

void write_to_real_user(DemoUsers *d, int64_t now_ms)
{
    if (d->count < 1) return;
    uint32_t to = d->hooks.real_user(next_random(d));
    if (to == 0) return;
    // Each entry serves as a snprintf format with the city name as its one argument, so it must
    // contain exactly one %s. The "% 3" below must match the number of entries.
    static const char *const greetings[] = {
        "Hello from %s!",
        "Greetings from %s. How is the weather where you are?",
        "%s says hi. Write back if you like!",
    };
    DemoUser *from = &d->users[next_random(d) % (uint32_t)d->count];
    char text[PROTOCOL_TEXT_MAX + 1];
    int length = snprintf(text, sizeof text, greetings[next_random(d) % 3], city_name(d, from));
    keep_talking(from, now_ms);
    d->hooks.text(from->id, to, text, length);
}

void send_due_replies(DemoUsers *d, int64_t now_ms)
{
    for (int i = 0; i < d->reply_count;) {
        // A copy, because the slot is overwritten by the last entry before the answer is sent. i
        // does not advance then, so the moved entry is examined next.
        DemoReply r = d->replies[i];
        if (r.due_ms > now_ms) {
            i++;
            continue;
        }
        d->replies[i] = d->replies[--d->reply_count];
        DemoUser *from = find_user(d, r.from);
        if (from == nullptr) continue;
        char text[PROTOCOL_TEXT_MAX + 1];
        int length = snprintf(text, sizeof text, "Thanks for your message! All the best from %s.",
                              city_name(d, from));
        keep_talking(from, now_ms);
        d->hooks.text(from->id, r.to, text, length);
    }
}

} // namespace

void demo_users_start(DemoUsers *d, const DemoHooks *hooks, const CityList *cities, int32_t wanted,
                      uint64_t seed, int64_t now_ms, double interval_scale)
{
    memset(d, 0, sizeof *d);
    d->hooks = *hooks;
    // Written as a test for "greater than 0" so that zero, negative and NaN scales all fall back
    // to 1.
    d->interval_scale = interval_scale > 0.0 ? interval_scale : 1.0;
    d->cities = cities;
    d->wanted = wanted > SERVER_MAX_DEMO_USERS ? SERVER_MAX_DEMO_USERS : wanted;
    d->random_state = seed != 0 ? seed : 0x9E3779B97F4A7C15ULL;
    // Ends early when join_one finds no city or the server has no room; the churn event in
    // demo_users_step tries again later. A negative wanted starts nobody.
    while (d->count < d->wanted && join_one(d)) {
    }
    d->next_chat_ms = now_ms + pause_between(d, DEMO_CHAT_MIN_MS, DEMO_CHAT_MAX_MS);
    // The first text to a real user waits half the usual pause: 10 to 20 s at scale 1, against 20
    // to 40 s afterwards.
    d->next_real_ms = now_ms + pause_between(d, DEMO_REAL_MIN_MS / 2, DEMO_REAL_MAX_MS / 2);
    d->next_churn_ms = now_ms + pause_between(d, DEMO_CHURN_MIN_MS, DEMO_CHURN_MAX_MS);
}

void demo_users_step(DemoUsers *d, int64_t now_ms)
{
    // demo_users_stop sets cities to null, which turns later steps into no-ops.
    if (d->cities == nullptr) return;
    if (now_ms >= d->next_chat_ms) {
        chat_between_demo_users(d);
        // The next time is counted from now, not from the missed due time, so a late step runs the
        // event once instead of catching up in a burst.
        d->next_chat_ms = now_ms + pause_between(d, DEMO_CHAT_MIN_MS, DEMO_CHAT_MAX_MS);
    }
    if (now_ms >= d->next_real_ms) {
        write_to_real_user(d, now_ms);
        d->next_real_ms = now_ms + pause_between(d, DEMO_REAL_MIN_MS, DEMO_REAL_MAX_MS);
    }
    if (now_ms >= d->next_churn_ms) {
        churn_one(d, now_ms);
        // Refills to the wanted number, so this replaces the user who just left and also makes up
        // for joins that failed earlier. If everybody was talking, nobody left and there may be
        // nothing to fill.
        while (d->count < d->wanted && join_one(d)) {
        }
        d->next_churn_ms = now_ms + pause_between(d, DEMO_CHURN_MIN_MS, DEMO_CHURN_MAX_MS);
    }
    send_due_replies(d, now_ms);
}

// The stay is extended even when the queue is full and no answer will come. Each message queues
// its own answer, so two quick messages from one user can get two.
int demo_users_message(DemoUsers *d, uint32_t to, uint32_t from, int64_t now_ms)
{
    DemoUser *u = find_user(d, to);
    if (u == nullptr) return 0;
    keep_talking(u, now_ms);
    // A full answer queue drops the answer; the text itself was still delivered as a flight.
    if (d->reply_count < DEMO_REPLIES_MAX) {
        DemoReply *r = &d->replies[d->reply_count++];
        r->from = to;
        r->to = from;
        r->due_ms = now_ms + pause_between(d, DEMO_REPLY_MIN_MS, DEMO_REPLY_MAX_MS);
    }
    return 1;
}

void demo_users_forget(DemoUsers *d, uint32_t real_user)
{
    // Matches on the recipient, whereas leave_one clears by sender. As there, a removal leaves i
    // in place to examine the entry moved in.
    for (int i = 0; i < d->reply_count;) {
        if (d->replies[i].to == real_user) {
            d->replies[i] = d->replies[--d->reply_count];
        } else {
            i++;
        }
    }
}

int demo_users_owns(const DemoUsers *d, uint32_t id)
{
    for (int i = 0; i < d->count; i++)
        if (d->users[i].id == id) return 1;
    return 0;
}

void demo_users_stop(DemoUsers *d)
{
    // Taking the last user each time means no other entry has to move.
    while (d->count > 0)
        leave_one(d, d->count - 1);
    d->cities = nullptr;
}
