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
    LIBRARY_OUTPUT_DIRECTORY "${PELO_MODULE_DIR}")
  # Only mcn_main and tkvercn1 exported, and hardened as every shared object
  # of the project. A module needs nothing from the process but the C and C++
  # run time; builds whose sanitizer runtime lives in the executable (clang's)
  # cannot check that.
  set(no_undefined)
  if(PELO_MODULE_NO_UNDEFINED)
    set(no_undefined NO_UNDEFINED)
  endif()
  pelo_harden_shared_object(${ARG_NAME} EXPORTS "${PROJECT_SOURCE_DIR}/exports.map" ${no_undefined})
endfunction()
