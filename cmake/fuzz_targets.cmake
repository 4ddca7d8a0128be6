# The fuzz targets, found one way for the fuzz build (fuzz/CMakeLists.txt) and for the replay test
# of the ordinary build (tests/unit/fuzz_replay), so the two never disagree on what a target is:
# every directory below fuzz/ that holds *.cc files, named after the directory.
#
# client_fuzz_targets(<var>) sets <var> to the names, sorted, and <var>_<name> to each one's
# sources.
function(client_fuzz_targets var)
  file(GLOB dirs LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/fuzz/*")
  list(SORT dirs)
  set(names "")
  foreach(dir IN LISTS dirs)
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    get_filename_component(name "${dir}" NAME)
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cc")
    if(NOT sources)
      continue()
    endif()
    list(APPEND names "${name}")
    set(${var}_${name} "${sources}" PARENT_SCOPE)
  endforeach()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()
