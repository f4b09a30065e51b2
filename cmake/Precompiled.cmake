# Precompiled headers for the heavy external headers: Boost.Asio with its TLS layer takes longer to
# parse than most of our files take to compile, GoogleTest a good part of that again. Each set is
# compiled once, by a small owner library, and every other target of the set reuses it
# (target_precompile_headers(REUSE_FROM)). A target sees only the headers its layer may use:
#   asio    Boost.Asio and its TLS layer: the network library and the development server
#   client  asio, SDL and Dear ImGui: the client library, the client, the soak and the benchmarks
#   tests   client and GoogleTest: the test executables of the client, the network and the server
#   unit    GoogleTest alone: the tests of the protocol and of the capabilities without SDL or sockets
#           (a smaller header to load, and no SDL or Asio where their layer has none)
# The protocol and the other capability libraries include none of these and have no set.
#
# A reused header is valid only for targets with the same compiler options and the same macros as
# far as the headers look at them: the macros they look at (BOOST_ASIO_NO_DEPRECATED,
# IMGUI_DEFINE_MATH_OPERATORS) are defined for every target by the top-level CMakeLists.txt, and a
# mismatch is an error (-Winvalid-pch with -Werror), never a silent slow build.
# -DORBITRA_PCH=OFF builds without them (e.g. to check that every file includes what it uses).
option(ORBITRA_PCH "Precompile the heavy external headers (Boost.Asio, SDL, Dear ImGui, GoogleTest)" ON)

set(ORBITRA_PCH_HEADERS_asio <boost/asio.hpp> <boost/asio/ssl.hpp>)
set(ORBITRA_PCH_HEADERS_client ${ORBITRA_PCH_HEADERS_asio} <SDL3/SDL.h> <imgui.h>)
set(ORBITRA_PCH_HEADERS_tests ${ORBITRA_PCH_HEADERS_client} <gtest/gtest.h>)
set(ORBITRA_PCH_HEADERS_unit <gtest/gtest.h>)

# orbitra_pch(<target> <set>): <target> uses the precompiled headers of <set>.
function(orbitra_pch target set)
  if(NOT ORBITRA_PCH)
    return()
  endif()
  if(NOT TARGET orbitra_pch_${set})
    # The owner: an object library of one empty file, with the include folders of the headers and
    # our warnings (the options must match those of the targets that reuse it).
    set(_source ${CMAKE_BINARY_DIR}/pch/orbitra_pch_${set}.cpp)
    if(NOT EXISTS ${_source})
      file(WRITE ${_source} "// Owner of the precompiled headers of the '${set}' set.\n")
    endif()
    add_library(orbitra_pch_${set} OBJECT ${_source})
    if(NOT set STREQUAL "unit")
      target_link_libraries(orbitra_pch_${set} PRIVATE Boost::headers OpenSSL::SSL)
    endif()
    if(set MATCHES "^(client|tests)$")
      target_include_directories(orbitra_pch_${set} SYSTEM PRIVATE $<TARGET_PROPERTY:SDL3::SDL3,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:orbitra_imgui,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    if(set MATCHES "^(tests|unit)$")
      target_link_libraries(orbitra_pch_${set} PRIVATE GTest::gtest)
    endif()
    target_precompile_headers(orbitra_pch_${set} PRIVATE ${ORBITRA_PCH_HEADERS_${set}})
    orbitra_warnings(orbitra_pch_${set})
    if(set MATCHES "^(tests|unit)$")
      orbitra_test_code(orbitra_pch_${set})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM orbitra_pch_${set})
endfunction()
