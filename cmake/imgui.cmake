# Dear ImGui compiled into the program from Debian's source package, with the program's own
# imconfig (app/imconfig_parvela.h: 32-bit characters, so text fields and glyph ranges reach
# past U+FFFF). The sources are fetched once per tree by scripts/fetch-imgui-source.sh
# (install-deps runs it too); stb's rect packer and TrueType reader come from libstb-dev, as in
# Debian's own build of the library.
set(PARVELA_IMGUI_SOURCE_DIR ${PROJECT_SOURCE_DIR}/.deps/imgui CACHE PATH
    "Debian's Dear ImGui sources (scripts/fetch-imgui-source.sh fills it)")
if(NOT EXISTS ${PARVELA_IMGUI_SOURCE_DIR}/imgui.cpp)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-imgui-source.sh
                          ${PARVELA_IMGUI_SOURCE_DIR}
                  RESULT_VARIABLE imgui_fetch_result)
  if(NOT imgui_fetch_result EQUAL 0)
    message(FATAL_ERROR "Dear ImGui's sources are missing in ${PARVELA_IMGUI_SOURCE_DIR}: "
                        "run scripts/fetch-imgui-source.sh")
  endif()
endif()

find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
set(imgui_dir ${PARVELA_IMGUI_SOURCE_DIR})
add_library(parvela_imgui STATIC
  ${imgui_dir}/imgui.cpp
  ${imgui_dir}/imgui_draw.cpp
  ${imgui_dir}/imgui_tables.cpp
  ${imgui_dir}/imgui_widgets.cpp
  ${imgui_dir}/backends/imgui_impl_opengl2.cpp
  ${imgui_dir}/backends/imgui_impl_sdl.cpp)
# The library's own files: its warnings are not ours to mend.
target_compile_options(parvela_imgui PRIVATE -w)
target_include_directories(parvela_imgui SYSTEM PUBLIC ${imgui_dir})
# Every file that includes imgui.h must see the same configuration (ImWchar's size).
target_compile_definitions(parvela_imgui
  PUBLIC IMGUI_USER_CONFIG="app/imconfig_parvela.h"
  PRIVATE IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
          IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>
          IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
          IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>)
target_link_libraries(parvela_imgui PUBLIC SDL2::SDL2 OpenGL::GL PRIVATE PkgConfig::STB)
