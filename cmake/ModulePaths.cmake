# pelo_use_module_paths(TARGET): the paths of the built module files, for the
# programs that load them from the build (tests, benchmarks, fuzzers):
# PELOMANE_PATH, PELOCRIM_PATH and MODULE_DIR, and the modules built first. On
# an interface library (the tests' support) the paths go to its users, which
# name their own build order.
function(pelo_use_module_paths target)
  get_target_property(type ${target} TYPE)
  set(scope PRIVATE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    add_dependencies(${target} pelomane pelocrim)
  endif()
  target_compile_definitions(${target} ${scope}
    "PELOMANE_PATH=\"$<TARGET_FILE:pelomane>\""
    "PELOCRIM_PATH=\"$<TARGET_FILE:pelocrim>\""
    "MODULE_DIR=\"${PELO_MODULE_DIR}\"")
endfunction()
