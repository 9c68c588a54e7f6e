// The benchmark's SDL window, GL context and ImGui layer, made the way the main window makes
// them (GL 2.1, double buffer, 16-bit depth, swap interval 0, ImGui's SDL2 and OpenGL2
// backends) but without the menu bar, so the whole window is the drawing area.
#include "bench/frame/bench_window.h"

#include "scene/render_device.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <vector>

namespace
{

struct BenchWindow {
    SDL_Window *window;
    SDL_GLContext context;
    int imgui_ready;
    int width, height;
    RenderHost host;
};

// Static storage starts it all zero, and bench_window_destroy takes a null or 0 member as never
// made.
BenchWindow win;

void drawable_size(void *, int *w, int *h)
{
    SDL_GL_GetDrawableSize(win.window, w, h);
}

void render_ui(void *)
{
    // Closes the ImGui frame that bench_window_begin_pass opened, so each call needs a begun pass
    // before it.
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

// The software renderer may still be rasterising when the swap returns; the frame is only
// done when GL says so.
int swap(void *)
{
    SDL_GL_SwapWindow(win.window);
    glFinish();
    return 1;
}

int ui_init()
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Null names keep ImGui from reading or writing its settings and log files in the working
    // directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    io.Fonts->AddFontDefault();
    if (!ImGui_ImplSDL2_InitForOpenGL(win.window, win.context)) return 0;
    if (!ImGui_ImplOpenGL2_Init()) return 0;
    // Set only once both backends are up, since bench_window_destroy shuts both down on it.
    win.imgui_ready = 1;
    return 1;
}

} // namespace

int bench_window_create(int width, int height)
{
    // Must precede SDL_Init. Otherwise SDL turns an interrupt into a quit event, which the event
    // loop here passes to ImGui alone, and Ctrl-C would not end the run.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bench_frame: video: %s\n", SDL_GetError());
        return 0;
    }
    // SDL reads these attributes when it creates the window and context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    win.window = SDL_CreateWindow("Parvela frame benchmark", 0, 0, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!win.window) {
        fprintf(stderr, "bench_frame: window: %s\n", SDL_GetError());
        return 0;
    }
    win.context = SDL_GL_CreateContext(win.window);
    if (!win.context) {
        fprintf(stderr, "bench_frame: GL context: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_MakeCurrent(win.window, win.context);
    // With vertical sync on, the swap would wait for the display and frame times would show its
    // refresh rate.
    SDL_GL_SetSwapInterval(0);
    if (!ui_init()) {
        fprintf(stderr, "bench_frame: ImGui backends failed\n");
        return 0;
    }
    win.width = width;
    win.height = height;
    // Filled by position, so the order has to follow the fields of RenderHost.
    win.host = {nullptr, render_ui, swap, drawable_size, 0};
    return 1;
}

const RenderHost *bench_window_host()
{
    return &win.host;
}

const char *bench_window_renderer()
{
    // glGetString gives null without a current context, hence the "?".
    const GLubyte *s = glGetString(GL_RENDERER);
    return s ? reinterpret_cast<const char *>(s) : "?";
}

const char *bench_window_version()
{
    const GLubyte *s = glGetString(GL_VERSION);
    return s ? reinterpret_cast<const char *>(s) : "?";
}

int bench_window_save_drawing(const char *path)
{
    std::vector<unsigned char> rgb(size_t(win.width) * size_t(win.height) * 3);
    // GL pads rows to 4 bytes by default: at width 641 a row of 1923 bytes would take 1924, and
    // the read would run past the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, win.width, win.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    fprintf(f, "P6\n%d %d\n255\n", win.width, win.height);
    size_t row = size_t(win.width) * 3;
    bool ok = true;
    for (int y = win.height - 1; y >= 0 && ok; y--) // GL's rows run from the bottom
        ok = fwrite(rgb.data() + size_t(y) * row, 1, row, f) == row;
    // fclose stands first so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

void bench_window_begin_pass()
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
        ImGui_ImplSDL2_ProcessEvent(&e);
    // Both backends go before ImGui::NewFrame, which uses the display size and time step that the
    // SDL one sets.
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void bench_window_destroy()
{
    // The ImGui layer goes first: its OpenGL backend deletes its font texture, which needs the GL
    // context still alive.
    if (win.imgui_ready) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (win.context) SDL_GL_DeleteContext(win.context);
    if (win.window) SDL_DestroyWindow(win.window);
    // Clears the stale handles, so a second call finds nothing to delete; the host returned
    // earlier loses its callbacks too.
    win = {};
    SDL_Quit();
}
