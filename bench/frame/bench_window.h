// The benchmark's window: an SDL window with an OpenGL 2.1 context and ImGui set up as the
// program does it, without the menu bar, as the render device's host. Main thread only.
#pragma once

struct RenderHost;

// Opens a width x height window with its context and the ImGui layer; 1, or 0 (the reason is
// on stderr).
int bench_window_create(int width, int height);
// The host the GL device presents through: ImGui's render, then the swap and a glFinish, so
// that the time of a frame holds all its rasterising.
const RenderHost *bench_window_host();
// GL_RENDERER and GL_VERSION of the context, for the report.
const char *bench_window_renderer();
const char *bench_window_version();
// Writes the drawing as it stands in the back buffer to path as a binary PPM, top row first;
// 1, or 0 when the file cannot be written.
int bench_window_save_drawing(const char *path);
// Takes the waiting window events (to ImGui) and starts the UI frame of the pass.
void bench_window_begin_pass();
void bench_window_destroy();
