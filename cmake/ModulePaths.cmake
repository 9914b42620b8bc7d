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

# pelo_install_module_links(LINKS_DIR [install(CODE) options...]): when the
# install runs, LINKS_DIR/pelomane.so and LINKS_DIR/pelocrim.so as relative
# symbolic links to the tree's one copy of the modules, <libdir>/pelo, under
# whatever prefix (and DESTDIR) it installs into, recorded in the install
# manifest. LINKS_DIR is taken under the prefix when relative and may name a
# variable of the install step, written \${name}.
function(pelo_install_module_links links_dir)
  set(code [[
  set(pelo_links "${CMAKE_INSTALL_PREFIX}")
  set(pelo_modules "${CMAKE_INSTALL_PREFIX}")
  cmake_path(APPEND pelo_links "@links_dir@")
  cmake_path(APPEND pelo_modules "@CMAKE_INSTALL_LIBDIR@/pelo")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${pelo_links}")
  foreach(pelo_module pelomane.so pelocrim.so)
    file(RELATIVE_PATH pelo_target "${pelo_links}" "${pelo_modules}/${pelo_module}")
    set(pelo_link "$ENV{DESTDIR}${pelo_links}/${pelo_module}")
    message(STATUS "Linking: ${pelo_link} -> ${pelo_target}")
    file(REMOVE "${pelo_link}")
    file(CREATE_LINK "${pelo_target}" "${pelo_link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pelo_link}")
  endforeach()
]])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}" ${ARGN})
endfunction()
