// Reading "route.txt": routers and links into the RouterGraph, and the CostTable of their
// links. Called once by the Initialise phase; main thread only.
#pragma once

inline constexpr const char *ROUTE_FILE_NAME = "route.txt";

// Loads the route file. False only when the element arrays cannot be created ("Couldn't init
// route"); a missing or unreadable file leaves an empty graph and gives true. The scene draws
// the graph (route_objects_create).
//   router=<id>,<longitude millionths>,<latitude millionths>
//   rti=<first id>,<second id>
// A line with too few fields ends the reading; ids outside 0 to 199 are skipped.
bool load_route_file(const char *path);
