# Installing and packaging, included at the end of the top-level CMakeLists.txt.
#
#   cmake --install <build> [--prefix P]     (default prefix /usr/local)
#   cd <build> && cpack -G DEB               orbitra_<version>_amd64.deb, prefix /usr
#
# The installed tree:
#   bin/orbitra, bin/orbitra-devserver
#   lib/orbitra/                              SDL3, SDL3_image, SDL3_ttf built from source (the
#                                             system has no SDL3); private to the client, found
#                                             through its run path $ORIGIN/../lib/orbitra
#   share/orbitra/assets/                     wallpaper, font, sounds (tools/assetgen); the client
#                                             looks for them relative to its own executable
#   share/applications/orbitra.desktop        the menu entry
#   share/icons/hicolor/256x256/apps/orbitra.png
# Everything else the programs load (OpenSSL, Vorbis, mpg123, FreeType, HarfBuzz, fontconfig, the C++ runtime)
# comes from the system's packages.

set(ORBITRA_VERSION "0.1.0" CACHE STRING "Version of the installed client and of its package")
set(ORBITRA_PRIVATE_LIBDIR lib/orbitra)
target_compile_definitions(orbitra PRIVATE ORBITRA_VERSION_TEXT="${ORBITRA_VERSION}")
# The version written into each session recording's header.
set_source_files_properties(${CMAKE_SOURCE_DIR}/client/Core/GameReplay.cpp TARGET_DIRECTORY orbitra_client
  PROPERTIES COMPILE_DEFINITIONS ORBITRA_VERSION_TEXT="${ORBITRA_VERSION}")

set_target_properties(orbitra PROPERTIES INSTALL_RPATH "$ORIGIN/../${ORBITRA_PRIVATE_LIBDIR}")
install(TARGETS orbitra RUNTIME DESTINATION bin)
foreach(lib SDL3::SDL3 SDL3_image::SDL3_image SDL3_ttf::SDL3_ttf)
  # The library and its soname link (libSDL3.so.0 -> libSDL3.so.0.2.x); the link is installed as a link.
  install(FILES $<TARGET_FILE:${lib}> $<TARGET_SONAME_FILE:${lib}> DESTINATION ${ORBITRA_PRIVATE_LIBDIR})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orbitra.desktop DESTINATION share/applications)
# bin/orbitra-devserver and share/orbitra/assets: tools/devserver and tools/assetgen install them.

set(CPACK_PACKAGE_NAME orbitra)
set(CPACK_PACKAGE_VERSION ${ORBITRA_VERSION})
set(CPACK_PACKAGE_VENDOR "Orbitra")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Graphical client of an online, text-command space game")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Orbitra is the graphical desktop client of an online space game that players drive by typing\n"
  "commands: a login screen, then an in-game desktop of small windows, talking to the game server\n"
  "over TLS. The package also holds orbitra-devserver, a local development game server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orbitra developers <orbitra@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Depends: what the programs and the private libraries link (dpkg-shlibdeps, which resolves the
# SDL3 libraries inside the package), plus the X11 libraries SDL3 opens at run time for its window
# (it links none of its video and audio back ends, so dpkg-shlibdeps cannot see them). Recommends
# speech-dispatcher: the server that speaks what the client says aloud (--speech).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${ORBITRA_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
# fonts-noto-cjk: the glyphs of Chinese, Japanese and Korean, which the bundled font lacks (the
# client finds them through fontconfig; without them such characters show as replacement marks).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libxcursor1, libxi6, libxfixes3, libxrandr2, libxss1, libxkbcommon0, libgl1, libpulse0 | libasound2 | libpipewire-0.3-0, fonts-noto-cjk, speech-dispatcher")
include(CPack)
