// The route debug key (F7 in the Running phase): one fixed search written as debug texts.
// Main thread only.
#pragma once

// find_route from (-155, 40) to (135, 30), then "RT %d %d cost=%f" for each of the 200 entries.
void route_trace();
