// The route debug key's fixed search, from the Pacific off Hawaii to Japan.
#include "route/route_trace.h"

#include "route/route_search.h"

#include "base/debug_text.h"

#include <cstdint>

// Prints the whole path buffer of one fixed search, -1 entries included; its ends lie on either
// side of the 180 meridian.
static constexpr float TRACE_FROM_LONGITUDE = -155.0f, TRACE_FROM_LATITUDE = 40.0f;
static constexpr float TRACE_TO_LONGITUDE = 135.0f, TRACE_TO_LATITUDE = 30.0f;
static constexpr float TRACE_NO_COST = 12345678.0f;

void route_trace()
{
    int32_t path[ROUTE_PATH_CAPACITY];
    // find_route leaves this value alone when it finds no path, so seeing it printed marks
    // failure.
    float cost = TRACE_NO_COST;
    find_route(TRACE_FROM_LONGITUDE, TRACE_FROM_LATITUDE, TRACE_TO_LONGITUDE, TRACE_TO_LATITUDE,
               path, ROUTE_PATH_CAPACITY, &cost);
    for (int i = 0; i < ROUTE_PATH_CAPACITY; i++)
        debug_text("RT %d %d cost=%f", i, path[i], cost);
}
