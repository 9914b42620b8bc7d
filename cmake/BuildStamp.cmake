# The moment and commit a build is stamped with. SOURCE_DATE_EPOCH wins when
# set, else the last commit's time, so two builds of one commit are identical.
set(PELO_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(PELO_BUILD_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE PELO_BUILD_COMMIT
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(PELO_BUILD_EPOCH STREQUAL "")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE PELO_BUILD_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # A new commit re-runs the configure step, so the stamp follows it.
  if(EXISTS "${CMAKE_SOURCE_DIR}/.git/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/.git/logs/HEAD")
  endif()
endif()
if(NOT PELO_BUILD_EPOCH MATCHES "^[0-9]+$")
  set(PELO_BUILD_EPOCH 0)
endif()
if(NOT PELO_BUILD_COMMIT MATCHES "^[0-9a-f]+$")
  set(PELO_BUILD_COMMIT "0000000000000000000000000000000000000000")
endif()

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
