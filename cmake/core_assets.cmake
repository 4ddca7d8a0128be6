# The core program and the two rule sets in the bundle's assets/singbox/.
# The program is CLIENT_CORE_PROGRAM when given, else our stand-in core. The rule sets are
# small files of the core's binary rule-set form ("SRS", a version byte, a zlib stream of an
# empty rule list); the client downloads real ones on request.
set(_core_dir "${CLIENT_ASSETS_DIR}/singbox")
set(_core_asset "${_core_dir}/sing-box")
if(CLIENT_CORE_PROGRAM)
  add_custom_command(OUTPUT "${_core_asset}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_core_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CLIENT_CORE_PROGRAM}" "${_core_asset}"
    DEPENDS "${CLIENT_CORE_PROGRAM}" VERBATIM)
elseif(TARGET stand-in-core)
  add_custom_command(OUTPUT "${_core_asset}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_core_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:stand-in-core>" "${_core_asset}"
    DEPENDS stand-in-core VERBATIM)
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_rule_sets)
foreach(name geoip-cn geosite-cn)
  set(out "${_core_dir}/${name}.srs")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_core_dir}"
    COMMAND "${Python3_EXECUTABLE}" -c
      "import sys, zlib; open(sys.argv[1], 'wb').write(b'SRS\\x01' + zlib.compress(b'\\x00'))" "${out}"
    VERBATIM)
  list(APPEND _rule_sets "${out}")
endforeach()

if(TARGET stand-in-core OR CLIENT_CORE_PROGRAM)
  add_custom_target(core_assets ALL DEPENDS "${_core_asset}" ${_rule_sets})
else()
  add_custom_target(core_assets ALL DEPENDS ${_rule_sets})
endif()
