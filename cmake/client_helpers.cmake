# Small helpers shared by every directory's CMakeLists.txt.

# add_subdirectory() for every child of DIR that has a CMakeLists.txt, so a new module never
# means editing a central list.
function(client_add_children dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# The sources of a directory tree (recursively), without its tests.
function(client_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cc" "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A static library of every source below the current directory (or the given ones).
function(client_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ARG_DIRS)
    client_glob_sources(globbed ${ARG_DIRS})
    list(APPEND sources ${globbed})
  endif()
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc")
    file(WRITE "${stub}" "// ${name} has no sources yet\n")
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# The shared library the engine loads, made from the client's static libraries. It exports its
# entry point alone (cmake/client_library.map): every other name is local, so references inside
# the library are bound when it is linked (functions it also finds in libstdc++ included), and
# its loading neither maps nor searches a table of thousands of names. The channel layer it shares with the engine keeps no state of its own, so
# its copy in each library is as good as one.
function(client_loadable_library target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/client_library.map")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/client_library.map")
endfunction()

# The test code itself compiles unoptimised in both test trees: -O1 costs a third more compile
# time on the test files, which are over half of each tree's compile, while the code under test
# keeps the build type's -O1. In the sanitizer tree the test code keeps AddressSanitizer but not
# the undefined-behaviour checks, which add two fifths to the compile time of a test file; the code
# under test keeps both. The test executables' precompiled header gets the same.
set(CLIENT_TEST_CODE_OPTIONS $<$<CONFIG:CI,CISanitize>:-O0> $<$<CONFIG:CISanitize>:-fno-sanitize=undefined>)

# One test executable per area: every .cc of the directory, with the shared test main.
#   client_test(unit_http LABEL unit LIBS client_core)
# SHARDS n runs it as n tests, each with its share of the cases (the test framework's own
# sharding), so that an executable whose cases mostly wait on real time does not hold a test
# phase up on a machine with few cores. COST (ctest's) orders the longest tests first; it is
# divided among the shards.
function(client_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;SHARDS;COST" "LIBS;SOURCES;ENVIRONMENT" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${CLIENT_TEST_CODE_OPTIONS})
  if(TARGET test_assets)
    add_dependencies(${name} test_assets)
  endif()
  if(ARG_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} gui_test_support)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support)
  endif()
  target_compile_definitions(${name} PRIVATE
    CLIENT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CLIENT_BUNDLE_DIR="${CLIENT_BUNDLE_DIR}")
  if(NOT ARG_LABEL STREQUAL "gui")
    # The sanitizer tree builds just these (and what they run), not the whole project.
    if(NOT TARGET unit_tests)
      add_custom_target(unit_tests)
    endif()
    add_dependencies(unit_tests ${name})
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    set(environment "CLIENT_ASSETS_DIR=${CLIENT_ASSETS_DIR};${ARG_ENVIRONMENT}")
    if(ARG_SHARDS GREATER 1)
      math(EXPR number "${shard} + 1")
      set(test "${name}/${number}of${ARG_SHARDS}")
      list(APPEND environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    if(ARG_LABEL STREQUAL "gui")
      # Every GUI test gets an X server of its own.
      add_test(NAME ${test} COMMAND "${CMAKE_SOURCE_DIR}/scripts/with-x-server" -screen 0 1920x1080x24 -noreset --
        $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${test} COMMAND ${name})
    endif()
    set_tests_properties(${test} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${environment}")
    if(ARG_COST)
      math(EXPR cost "${ARG_COST} / ${ARG_SHARDS}")
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# Configure-time guard: TARGET and everything in its link closure must not be GTK-family.
function(_client_collect_links target out)
  set(seen ${${out}})
  if(target IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${target})
  if(TARGET ${target})
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
      if(lib AND NOT lib MATCHES "NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        _client_collect_links(${lib} seen)
      endif()
    endforeach()
  endif()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(client_forbid_gtk target)
  set(closure)
  _client_collect_links(${target} closure)
  foreach(item IN LISTS closure)
    set(text "${item}")
    if(TARGET ${item})
      get_target_property(incs ${item} INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(ilibs ${item} INTERFACE_LINK_LIBRARIES)
      string(APPEND text " ${incs} ${ilibs}")
    endif()
    if(text MATCHES "(gtk|gdk|handy|GTKMM|GTK|HANDY|RSVG|rsvg)")
      message(FATAL_ERROR "${target} must not link GTK, but its link closure holds ${item}")
    endif()
  endforeach()
endfunction()

# add_subdirectory() when the directory has been written already.
function(client_add_if_present dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${dir}")
  endif()
endfunction()
