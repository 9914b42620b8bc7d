# The moment and commit a build is stamped with: the commit of the sources and
# its time (SourceStamp.cmake: from git in a checkout, else from the stamp that
# git archive or a release step left in the tree), so two builds of one commit
# are identical. SOURCE_DATE_EPOCH, when set, gives the moment instead. A tree
# that cannot say which commit it is stops here rather than claim one.
include("${CMAKE_CURRENT_LIST_DIR}/SourceStamp.cmake")
pelo_source_stamp("${CMAKE_SOURCE_DIR}" PELO_BUILD_COMMIT source_epoch stamp_error)
if(stamp_error)
  message(FATAL_ERROR "${stamp_error}")
endif()
set(PELO_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(PELO_BUILD_EPOCH STREQUAL "")
  set(PELO_BUILD_EPOCH "${source_epoch}")
elseif(NOT PELO_BUILD_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${PELO_BUILD_EPOCH}\", not a number of seconds since 1970")
endif()
# A new commit, or a new stamp, re-runs the configure step, so the stamp follows it.
if(EXISTS "${CMAKE_SOURCE_DIR}/.git/logs/HEAD")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/.git/logs/HEAD")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${PELO_SOURCE_STAMP_FILE}")

# pelo_build_stamp(OUTPUT file MODULE name FUNCTION name): generates the header
# of build-dependent values for one module.
function(pelo_build_stamp)
  cmake_parse_arguments(ARG "" "OUTPUT;MODULE;FUNCTION" "" ${ARGN})
  get_filename_component(output_dir "${ARG_OUTPUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${output_dir}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC $<TARGET_FILE:buildstamp>
      "--epoch=${PELO_BUILD_EPOCH}" "--commit=${PELO_BUILD_COMMIT}"
      "--version=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}"
      "--module=${ARG_MODULE}" "--function=${ARG_FUNCTION}" "--output=${ARG_OUTPUT}"
    DEPENDS buildstamp
    COMMENT "Stamping ${ARG_MODULE}"
    VERBATIM)
endfunction()
