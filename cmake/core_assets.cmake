# The two rule sets in the bundle's assets/singbox/ (the core program beside them comes from
# tools/stand-in-core or CLIENT_CORE_PROGRAM). The rule sets are
# small files of the core's binary rule-set form ("SRS", a version byte, a zlib stream of an
# empty rule list); the client downloads real ones on request.
set(_core_dir "${CLIENT_ASSETS_DIR}/singbox")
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

add_custom_target(core_rule_sets ALL DEPENDS ${_rule_sets})
