# Locates every dependency; scripts/install-deps.sh installs them.
find_package(Threads REQUIRED)
find_package(SDL3 3.2 REQUIRED CONFIG)
find_package(SDL3_image 3.2 REQUIRED CONFIG)
find_package(SDL3_ttf 3.2 REQUIRED CONFIG)
find_package(Boost 1.83.0 EXACT REQUIRED CONFIG COMPONENTS headers serialization)
find_package(OpenSSL 3 REQUIRED)
find_package(tomlplusplus 3 REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# The screen reader's way in: ATK, the AT-SPI bridge and GIO's D-Bus (client/A11y).
pkg_check_modules(ATK REQUIRED IMPORTED_TARGET atk atk-bridge-2.0 gio-2.0)
find_package(GTest REQUIRED)
option(ORBITRA_BENCHMARKS "Build the benchmarks (never run by ctest)" ON)
if(ORBITRA_BENCHMARKS)
  find_package(benchmark QUIET)
endif()

set(ORBITRA_FONT_SOURCE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "TrueType font copied as assets/fonts/default.ttf")
if(NOT EXISTS "${ORBITRA_FONT_SOURCE}")
  message(FATAL_ERROR "Font ${ORBITRA_FONT_SOURCE} is missing: run scripts/install-deps.sh")
endif()

# Dear ImGui with its SDL3 platform and SDL_Renderer backends, compiled from the sources that
# install-deps.sh keeps in the prefix (not its demo window, which nothing shows).
set(IMGUI_DIR "${ORBITRA_DEPS_PREFIX}/imgui")
if(NOT EXISTS "${IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources not found in ${IMGUI_DIR}: run scripts/install-deps.sh")
endif()
add_library(orbitra_imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp
  ${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp ${IMGUI_DIR}/backends/imgui_impl_sdlrenderer3.cpp)
target_include_directories(orbitra_imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
target_link_libraries(orbitra_imgui PUBLIC SDL3::SDL3)
