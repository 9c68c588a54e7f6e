// Whether the video driver SDL initialised shows windows to a person. Call after SDL_Init.
#pragma once

// 1 for a real display; 0 for an invisible driver (offscreen, dummy) that SDL_VIDEODRIVER
// did not ask for by name.
int video_driver_shows_windows();
