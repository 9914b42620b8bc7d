# pelo_harden_shared_object(TARGET EXPORTS version_script [NO_UNDEFINED]): the
# link options of every shared object the project ships (the modules and the
# SQL engines' extensions): only the symbols of the version script exported,
# full RELRO with immediate binding, a non-executable stack, a build id, and
# with NO_UNDEFINED nothing left for the process to supply (-z defs). The
# compile-time part of the hardening comes with pelo_hardening.
function(pelo_harden_shared_object target)
  cmake_parse_arguments(ARG "NO_UNDEFINED" "EXPORTS" "" ${ARGN})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${ARG_EXPORTS}"
    "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,noexecstack"
    "LINKER:--build-id=sha1")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ARG_EXPORTS}")
  if(ARG_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
