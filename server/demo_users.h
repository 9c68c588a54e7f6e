// demo_users: simulated users at real cities, so a fresh server shows a living globe: they
// write to each other every few seconds, now and then to a real user (who can answer), and
// they come and go. Server thread only.
//
// The module decides what happens and when; the server carries it out through DemoHooks, so
// the logic runs without a network in tests. Time is milliseconds of the server clock.
#ifndef PARVELA_DEMO_USERS_H
#define PARVELA_DEMO_USERS_H

#include "server/cities.h"
#include "server/server_options.h"

#include <stdint.h>

struct DemoHooks {
    // Puts a user at the city; its id, or 0 when the server has no room.
    uint32_t (*join)(const City *city, uint8_t red, uint8_t green, uint8_t blue);
    void (*leave)(uint32_t id);
    // A text from a demo user to a real user: TextFrom to him, ThirdPartyMessage to the rest.
    void (*text)(uint32_t from, uint32_t to, const char *text, int length);
    // A message between two demo users: ThirdPartyMessage to every real user.
    void (*flight)(uint32_t from, uint32_t to, uint8_t red, uint8_t green, uint8_t blue);
    // A real user's id chosen with the random number given, or 0 when nobody is logged in.
    uint32_t (*real_user)(uint32_t random);
};

// Pauses between events, in milliseconds (each drawn uniformly from its range).
#define DEMO_CHAT_MIN_MS  2000
#define DEMO_CHAT_MAX_MS  5000
#define DEMO_REAL_MIN_MS  20000
#define DEMO_REAL_MAX_MS  40000
#define DEMO_CHURN_MIN_MS 10000
#define DEMO_CHURN_MAX_MS 20000
#define DEMO_REPLY_MIN_MS 2000
#define DEMO_REPLY_MAX_MS 4000
#define DEMO_REPLIES_MAX  16
// A demo user who wrote to a real user, or was written to by one, stays at least this long
// (at any interval scale), so that the real user's answer finds him on the globe.
#define DEMO_TALK_MS 60000

struct DemoUser {
    uint32_t id;
    int32_t city;
    uint8_t red, green, blue;
    int64_t talking_until_ms; // does not leave before this time
};

struct DemoReply {
    uint32_t from; // the demo user who answers
    uint32_t to;   // the real user who wrote to him
    int64_t due_ms;
};

struct DemoUsers {
    DemoHooks hooks;
    const CityList *cities;
    int32_t wanted;
    double interval_scale; // multiplies every pause above
    DemoUser users[SERVER_MAX_DEMO_USERS];
    int32_t count;
    uint64_t random_state;
    int64_t next_chat_ms, next_real_ms, next_churn_ms;
    DemoReply replies[DEMO_REPLIES_MAX];
    int32_t reply_count;
};

// Lets `wanted` users join at distinct cities (at most as many as there are cities). Every
// pause is multiplied by interval_scale (1 the natural pace; 0 or less counts as 1).
void demo_users_start(DemoUsers *d, const DemoHooks *hooks, const CityList *cities, int32_t wanted,
                      uint64_t seed, int64_t now_ms, double interval_scale);
// Runs every event that is due.
void demo_users_step(DemoUsers *d, int64_t now_ms);
// A real user `from` wrote to `to`. 1 when `to` is a demo user (he will answer), else 0.
int demo_users_message(DemoUsers *d, uint32_t to, uint32_t from, int64_t now_ms);
// A real user left: answers still due to him are dropped.
void demo_users_forget(DemoUsers *d, uint32_t real_user);
// 1 when the id belongs to a demo user.
int demo_users_owns(const DemoUsers *d, uint32_t id);
// Every demo user leaves.
void demo_users_stop(DemoUsers *d);

#endif
