// The program's configuration of Dear ImGui (compiled in by cmake/imgui.cmake): every file
// that includes imgui.h sees it.
#pragma once

// Characters past U+FFFF (emoji, historic scripts, the rarer CJK ideographs) pass through the
// text fields and the glyph ranges; with 16-bit characters ImGui turns them into U+FFFD.
#define IMGUI_USE_WCHAR32

// The program never shows ImGui's demo window nor calls the functions ImGui has renamed.
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
