// The space backdrop: an object drawn with whatever mesh the library holds under key 1.
// Main thread only.
#pragma once

inline constexpr int SPACE_MESH_ID = 1;

// Creates the "space" object; 1, or 0 when it cannot be made.
int space_create();
