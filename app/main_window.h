// The main window: one SDL window with an OpenGL 2.1 context, the ImGui menu bar on top and
// the drawing area of last_width x last_height below it (the whole screen in ScreenSaver).
// Main thread only.
#pragma once

#include "app/run_mode.h"

struct RenderDevice;
struct RenderHost;

// Starts the video system and opens the window from the stored geometry; 1, or 0
// ("failed: initialize window.").
int main_window_create(RunMode mode);
// The GL context (swap interval 0; the frame pacer keeps the rhythm) and the ImGui layer; 1,
// or 0 (the device cannot be made).
int main_window_create_context();
// The SDL_Window, or null when there is none (owner of message boxes).
void *main_window_handle();
// The host the render device presents through.
const RenderHost *main_window_render_host();
// The device that a resize resets.
void main_window_attach_device(RenderDevice *d);

// Takes every waiting event without blocking: the UI and the input see each first; then the
// window events, the accelerators, the end of a resize, SIGINT/SIGTERM; then the UI frame of
// this pass begins.
void main_window_pump();
// The pass draws no frame: the UI frame ends without drawing.
void main_window_skip_frame();
// The close box: in Application the geometry goes into the settings; the quit request is set.
void main_window_close();
void main_window_show_cursor(int show);
// 1 while the window has the keyboard focus (0 without a window).
int main_window_focused();
// The session shows its state and the incoming count in the title.
void main_window_set_title(const char *title);
// UI, context and window, after the device has been released.
void main_window_destroy();
