# Writes each picture of the guide with the command named beside it, on the
# line "<!-- picture: FILE = fnhost explain --svg ... -->" (FILE relative to
# the guide's directory).
#
#   cmake -DFNHOST=... -DMODULE_DIR=... -DGUIDE=docs/guide.md -P write_pictures.cmake

foreach(variable FNHOST MODULE_DIR GUIDE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "write_pictures.cmake: ${variable} is not set")
  endif()
endforeach()
cmake_path(GET GUIDE PARENT_PATH docs)
file(STRINGS "${GUIDE}" markers REGEX "^<!-- picture: ")
if(NOT markers)
  message(FATAL_ERROR "write_pictures.cmake: ${GUIDE} names no pictures")
endif()
foreach(marker IN LISTS markers)
  if(NOT marker MATCHES "^<!-- picture: ([^ ]+) = fnhost (explain --svg .*) -->$")
    message(FATAL_ERROR "write_pictures.cmake: not a picture's command: ${marker}")
  endif()
  set(file "${docs}/${CMAKE_MATCH_1}")
  separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_2}")
  cmake_path(GET file PARENT_PATH directory)
  file(MAKE_DIRECTORY "${directory}")
  execute_process(COMMAND "${FNHOST}" --module-dir "${MODULE_DIR}" ${arguments}
    OUTPUT_FILE "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "write_pictures.cmake: fnhost ${CMAKE_MATCH_2} failed (${status})")
  endif()
  message(STATUS "wrote ${file}")
endforeach()
