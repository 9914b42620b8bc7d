# Stages the R package's source tree: the package's own files (r/), the host
# layer and the module sources it compiles, the build stamps of the two
# modules and the table of reference results its tests compare with. What is
# staged is all R CMD INSTALL needs: no CMake, no git, nothing outside it.
#
#   cmake -DSOURCE_DIR=... -DSTAGE=... -DVERSION=... -DPELOMANE_STAMP=...
#         -DPELOCRIM_STAMP=... -DREFERENCE_TABLE=... -P r/stage.cmake

foreach(variable SOURCE_DIR STAGE VERSION PELOMANE_STAMP PELOCRIM_STAMP REFERENCE_TABLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "stage.cmake: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
set(r "${SOURCE_DIR}/r")

# The package's own files.
file(COPY "${r}/NAMESPACE" "${r}/NEWS.md" "${r}/R" "${r}/man" "${r}/tests" DESTINATION "${STAGE}")
file(COPY "${r}/src/" DESTINATION "${STAGE}/src")
file(COPY "${REFERENCE_TABLE}" DESTINATION "${STAGE}/tests/testthat")
file(READ "${r}/DESCRIPTION.in" description)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" description "${description}")
file(WRITE "${STAGE}/DESCRIPTION" "${description}")
# R's form of the MIT licence: the year and holder of the project's LICENSE.
file(STRINGS "${SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright \\(c\\) [0-9]+ ")
if(NOT copyright MATCHES "^Copyright \\(c\\) ([0-9]+) (.+)$")
  message(FATAL_ERROR "stage.cmake: no copyright line in ${SOURCE_DIR}/LICENSE")
endif()
file(WRITE "${STAGE}/LICENSE" "YEAR: ${CMAKE_MATCH_1}\nCOPYRIGHT HOLDER: ${CMAKE_MATCH_2}\n")

# The host layer and the module sources, in src/ as Makevars names them.
set(src "${STAGE}/src")
file(COPY "${SOURCE_DIR}/host/include" "${SOURCE_DIR}/host/src" "${SOURCE_DIR}/host/explain" DESTINATION "${src}/host")
file(COPY "${SOURCE_DIR}/frame/include" "${SOURCE_DIR}/frame/module" "${SOURCE_DIR}/frame/src"
     DESTINATION "${src}/frame")
file(COPY "${SOURCE_DIR}/daycount/include" "${SOURCE_DIR}/daycount/src" DESTINATION "${src}/daycount")
file(COPY "${SOURCE_DIR}/yeardiff/" DESTINATION "${src}/yeardiff" FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
file(COPY "${SOURCE_DIR}/daydiff/" DESTINATION "${src}/daydiff" FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
file(COPY "${SOURCE_DIR}/exports.map" DESTINATION "${src}/frame")
# The stamps the build made for these sources (from git, or from the stamp
# an archive of the sources carries): the modules R builds carry the same.
file(COPY "${PELOMANE_STAMP}" DESTINATION "${src}/stamp/pelomane")
file(COPY "${PELOCRIM_STAMP}" DESTINATION "${src}/stamp/pelocrim")

# Makevars lists every source by name (portable make has no wildcards): each
# staged source must be one it builds, so that a new file is not left out.
file(READ "${src}/Makevars" makevars)
file(GLOB_RECURSE sources RELATIVE "${src}" "${src}/*.cpp" "${src}/*.c")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "\\.(cpp|c)$" "" stem "${source}")
  if(source STREQUAL "frame/src/header_records.cpp")
    continue()  # compiled once per module, into stamp/
  endif()
  string(FIND "${makevars}" "${stem}.o" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "stage.cmake: r/src/Makevars does not build ${source}")
  endif()
endforeach()
