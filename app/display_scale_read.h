// Reads the display scale (base/display_scale.h) of the screen the window opens on, after the
// video system has started and before the window is made. Main thread only.
#pragma once

void display_scale_read();
