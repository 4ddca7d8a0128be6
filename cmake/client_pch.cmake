# Precompiled headers for the heavy system headers (nlohmann JSON, GLib/GIO, libsoup, gtkmm,
# GoogleTest), which otherwise cost most of every translation unit's compile time.
#
# Each kind of target reuses one precompiled header built once by a small host target, so the
# headers are compiled a handful of times per tree instead of once per target. A precompiled
# header only serves compiles with the same code-generation flags, hence one host per kind: with
# and without GTK, and GoogleTest for the test programs. Executables that use one are compiled as
# position-independent code, like the libraries (they still link as position-independent
# executables), so that the two share it. Only system headers go in: a change to the project's
# own headers never rebuilds the precompiled ones.
#
# Call client_apply_pch() once, at the end of the top-level CMakeLists.txt: every target of the
# project that compiles C++ is assigned its kind from its link closure.

option(CLIENT_PCH "Precompile the heavy system headers" ON)

set(_client_pch_std <algorithm> <chrono> <coroutine> <cstdint> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(_client_pch_core ${_client_pch_std} <nlohmann/json.hpp> <glib.h> <gio/gio.h> <libsoup/soup.h>)
set(_client_pch_ui ${_client_pch_core} <gtkmm.h>)
set(_client_pch_test <gtest/gtest.h> <gmock/gmock.h>)

function(_client_pch_host name kind headers)
  set(stub "${CMAKE_BINARY_DIR}/pch/${name}.cc")
  file(WRITE "${stub}" "// host of the ${kind} precompiled header\n")
  add_library(${name} OBJECT "${stub}")
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(kind MATCHES "test")
    target_compile_options(${name} PRIVATE ${CLIENT_TEST_CODE_OPTIONS})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(_client_pch_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _client_pch_targets("${child}" child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(client_apply_pch)
  if(NOT CLIENT_PCH OR CLIENT_BUILD_FUZZ)
    return()
  endif()
  _client_pch_targets("${CMAKE_SOURCE_DIR}" targets)

  set(core_libs PkgConfig::GLIB PkgConfig::SOUP nlohmann_json::nlohmann_json)
  _client_pch_host(pch_core core "${_client_pch_core}" ${core_libs})
  if(CLIENT_BUILD_TESTS)
    _client_pch_host(pch_test test "${_client_pch_core};${_client_pch_test}"
      ${core_libs} GTest::gtest GTest::gmock)
  endif()
  if(CLIENT_BUILD_GUI)
    set(ui_libs ${core_libs} PkgConfig::GTKMM)
    _client_pch_host(pch_ui ui "${_client_pch_ui}" ${ui_libs})
    if(CLIENT_BUILD_TESTS)
      _client_pch_host(pch_gui_test gui_test "${_client_pch_ui};${_client_pch_test}"
        ${ui_libs} GTest::gtest GTest::gmock)
    endif()
  endif()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cc|cpp)$")
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT sources OR options MATCHES "(^|;)-O")
      continue()  # nothing to compile, or its own optimisation level (which a header can't share)
    endif()
    set(closure)
    _client_collect_links(${target} closure)
    set(ui OFF)
    set(test OFF)
    foreach(item IN LISTS closure)
      if(item MATCHES "^PkgConfig::(GTKMM|GTK)$")
        set(ui ON)
      elseif(item MATCHES "^GTest::")
        set(test ON)
      endif()
    endforeach()
    if(NOT type STREQUAL "EXECUTABLE")
      set(test OFF)  # test helpers built as libraries are few; keep GoogleTest out of them
    endif()
    if(test AND ui)
      set(host pch_gui_test)
    elseif(test)
      set(host pch_test)
    elseif(ui)
      set(host pch_ui)
    else()
      set(host pch_core)
    endif()
    if(TARGET ${host})
      target_precompile_headers(${target} REUSE_FROM ${host})
      if(type STREQUAL "EXECUTABLE")
        # -fPIC where CMake would give an executable -fPIE; the link stays a PIE (the default).
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${target} PRIVATE -fPIC)
      endif()
    endif()
  endforeach()
endfunction()
