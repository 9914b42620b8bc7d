# add_host_module(NAME name FUNCTION name SOURCES ...): a loadable module
# named NAME.so in the module directory, built from the frame, the day-count
# core and the given sources, exporting mcn_main and tkvercn1 only.
function(add_host_module)
  cmake_parse_arguments(ARG "" "NAME;FUNCTION" "SOURCES" ${ARGN})
  set(stamp_dir "${CMAKE_CURRENT_BINARY_DIR}/stamp")
  pelo_build_stamp(OUTPUT "${stamp_dir}/module_stamp.h" MODULE ${ARG_NAME} FUNCTION ${ARG_FUNCTION})

  add_library(${ARG_NAME} MODULE
    ${ARG_SOURCES}
    "${stamp_dir}/module_stamp.h"
    # The header records carry this module's stamp, so they are compiled per module.
    "${PROJECT_SOURCE_DIR}/frame/src/header_records.cpp")
  target_include_directories(${ARG_NAME} PRIVATE "${stamp_dir}")
  # The whole frame goes in: mcn_main and tkvercn1 are referenced by nothing
  # inside the module, only by the host.
  target_link_libraries(${ARG_NAME} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>" daycount pelo_warnings pelo_hardening)
  set_target_properties(${ARG_NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${PELO_MODULE_DIR}"
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/exports.map")
  # Hardening: full RELRO with immediate binding and a non-executable stack; the
  # compile-time part comes with pelo_hardening.
  target_link_options(${ARG_NAME} PRIVATE
    "LINKER:--version-script=${PROJECT_SOURCE_DIR}/exports.map"
    "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,noexecstack"
    "LINKER:--build-id=sha1")
  # A module needs nothing from the process but the C and C++ run time. Builds
  # whose sanitizer runtime lives in the executable (clang's) cannot check that.
  if(PELO_MODULE_NO_UNDEFINED)
    target_link_options(${ARG_NAME} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
