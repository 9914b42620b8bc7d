# Stages the R package's source tree: the package's own files (r/), the host
# layer and the module sources it compiles, the build stamps of the two
# modules, the table of reference results its tests compare with, the
# header-only libraries from outside the project that its sources compile
# (with their licences), and src/Makevars, made from src/Makevars.in with the
# lists of the build's targets. What is staged is all R CMD INSTALL needs: no
# CMake, no git, no headers from outside R and the C++ library, nothing
# outside it.
#
#   cmake -DSOURCE_DIR=... -DSTAGE=... -DVERSION=... -DPELOMANE_STAMP=...
#         -DPELOCRIM_STAMP=... -DREFERENCE_TABLE=... -DLISTS=... -P r/stage.cmake
#
# LISTS is written by the build (r/CMakeLists.txt): the sources, include
# directories, compile options and definitions, visibility and link options
# of the targets the package builds again, as the build gives them to the
# compiler, and the header-only libraries the package may carry.

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR STAGE VERSION PELOMANE_STAMP PELOCRIM_STAMP REFERENCE_TABLE LISTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "stage.cmake: ${variable} is not set")
  endif()
endforeach()
include("${LISTS}")

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
set(r "${SOURCE_DIR}/r")

# The package's own files.
file(COPY "${r}/NAMESPACE" "${r}/NEWS.md" "${r}/R" "${r}/man" "${r}/tests" DESTINATION "${STAGE}")
file(COPY "${r}/src/" DESTINATION "${STAGE}/src" PATTERN "Makevars.in" EXCLUDE)
file(COPY "${REFERENCE_TABLE}" DESTINATION "${STAGE}/tests/testthat")
# R's form of the MIT licence: the year and holder of the project's LICENSE.
file(STRINGS "${SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright \\(c\\) [0-9]+ ")
if(NOT copyright MATCHES "^Copyright \\(c\\) ([0-9]+) (.+)$")
  message(FATAL_ERROR "stage.cmake: no copyright line in ${SOURCE_DIR}/LICENSE")
endif()
set(copyright_year "${CMAKE_MATCH_1}")
set(copyright_holder "${CMAKE_MATCH_2}")
file(WRITE "${STAGE}/LICENSE" "YEAR: ${copyright_year}\nCOPYRIGHT HOLDER: ${copyright_holder}\n")

# The host layer and the module sources, in src/ where the project has them.
set(src "${STAGE}/src")
file(COPY "${SOURCE_DIR}/host/include" "${SOURCE_DIR}/host/src" "${SOURCE_DIR}/host/explain" DESTINATION "${src}/host")
file(COPY "${SOURCE_DIR}/frame/include" "${SOURCE_DIR}/frame/module" "${SOURCE_DIR}/frame/src"
     DESTINATION "${src}/frame")
file(COPY "${SOURCE_DIR}/daycount/include" "${SOURCE_DIR}/daycount/src" DESTINATION "${src}/daycount")
file(COPY "${SOURCE_DIR}/yeardiff/" DESTINATION "${src}/yeardiff" FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
file(COPY "${SOURCE_DIR}/daydiff/" DESTINATION "${src}/daydiff" FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
# The stamps the build made for these sources (from git, or from the stamp
# an archive of the sources carries): the modules R builds carry the same.
file(COPY "${PELOMANE_STAMP}" DESTINATION "${src}/stamp/pelomane")
file(COPY "${PELOCRIM_STAMP}" DESTINATION "${src}/stamp/pelocrim")

# What make can pass on as it stands: no blanks, quotes or make's own signs.
function(check_word word what)
  if(NOT word MATCHES "^[-A-Za-z0-9_=.,/+:]+$")
    message(FATAL_ERROR "stage.cmake: ${what} '${word}' cannot be written into Makevars")
  endif()
endfunction()

# An include directory of a target as the staged package has it: the
# project's own relative to the source tree, a module's stamp in stamp/, R's
# own left to R, and a header-only library's from outside in third_party/.
set(third_party_used)
function(include_flag directory out)
  set(flag "")
  string(LENGTH "${source_dir}/" prefix_length)
  string(SUBSTRING "${directory}/" 0 ${prefix_length} prefix)
  if(directory STREQUAL r_include)
    set(${out} "" PARENT_SCOPE)
    return()
  elseif(directory STREQUAL pelomane_stamp_dir)
    set(flag "-Istamp/pelomane")
  elseif(directory STREQUAL pelocrim_stamp_dir)
    set(flag "-Istamp/pelocrim")
  elseif(prefix STREQUAL "${source_dir}/")
    string(SUBSTRING "${directory}" ${prefix_length} -1 relative)
    if(NOT IS_DIRECTORY "${src}/${relative}")
      message(FATAL_ERROR "stage.cmake: the include directory ${relative} is not staged")
    endif()
    set(flag "-I${relative}")
  else()
    foreach(library IN LISTS third_party)
      string(REPLACE "|" ";" fields "${library}")
      list(GET fields 1 headers)
      if(IS_DIRECTORY "${directory}/${headers}")
        set(flag "-Ithird_party")
        set(used ${third_party_used})
        list(APPEND used "${directory}|${library}")
        list(REMOVE_DUPLICATES used)
        set(third_party_used "${used}" PARENT_SCOPE)
      endif()
    endforeach()
    if(flag STREQUAL "")
      message(FATAL_ERROR "stage.cmake: the package would compile headers from ${directory}, which it does not carry "
                          "(r/CMakeLists.txt lists the header-only libraries it carries)")
    endif()
  endif()
  set(${out} "${flag}" PARENT_SCOPE)
endfunction()

# A target's compile flags beside the compiler and its standard: with CONFIG,
# the build type's flags first; its options less the diagnostics (warnings
# change no code, and R has its own) and the paths of this build's trees
# (-ffile-prefix-map); its definitions, visibility and include directories.
macro(target_flags target config out)
  set(flags)
  if(${config})
    separate_arguments(flags UNIX_COMMAND "${config_flags}")
  endif()
  foreach(option IN LISTS ${target}_compile_options)
    if(option STREQUAL "" OR option IN_LIST diagnostics OR option MATCHES "^-ffile-prefix-map=")
      continue()
    endif()
    list(APPEND flags "${option}")
  endforeach()
  foreach(definition IN LISTS ${target}_compile_definitions)
    # A usage requirement that comes to nothing in this build leaves an empty entry.
    if(NOT definition STREQUAL "")
      list(APPEND flags "-D${definition}")
    endif()
  endforeach()
  if(${target}_visibility)
    list(APPEND flags "-fvisibility=${${target}_visibility}")
  endif()
  if(${target}_inlines_hidden)
    list(APPEND flags "-fvisibility-inlines-hidden")
  endif()
  set(includes)
  foreach(directory IN LISTS ${target}_includes)
    include_flag("${directory}" flag)
    if(NOT flag STREQUAL "")
      list(APPEND includes "${flag}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  list(APPEND flags ${includes})
  foreach(flag IN LISTS flags)
    check_word("${flag}" "a flag of ${target}")
  endforeach()
  list(JOIN flags " " ${out})
endmacro()

# A target's sources that are compiled, relative to the source tree.
function(target_sources_of target out)
  set(sources)
  foreach(source IN LISTS ${target}_sources)
    if(NOT source MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${${target}_source_dir}/${source}")
    endif()
    file(RELATIVE_PATH source "${source_dir}" "${source}")
    list(APPEND sources "${source}")
  endforeach()
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()

set(module_targets frame daycount pelomane pelocrim)
set(host_targets refhost refhost_explain)
set(flag_lines)
set(list_lines)
set(rules)
foreach(target IN LISTS module_targets host_targets)
  if(NOT "${${target}_standard}" STREQUAL "${pelomane_standard}")
    message(FATAL_ERROR "stage.cmake: ${target} is C++${${target}_standard}, the modules C++${pelomane_standard}")
  endif()
  string(TOUPPER "${target}" variable)
  if(target IN_LIST module_targets)
    target_flags(${target} TRUE flags)
    set(compiler "$(MODULE_CXX)")
  else()
    target_flags(${target} FALSE flags)
    set(compiler "$(HOST_CXX)")
  endif()
  string(APPEND flag_lines "${variable}_CXXFLAGS = ${flags}\n")
  target_sources_of(${target} sources)
  set(objects)
  foreach(source IN LISTS sources)
    if(NOT EXISTS "${src}/${source}")
      message(FATAL_ERROR "stage.cmake: ${target} compiles ${source}, which is not staged")
    endif()
    string(REGEX REPLACE "\\.(cpp|c)$" ".o" object "${source}")
    # A source that more than one target compiles (the header records, which
    # each module compiles with its own stamp) goes into stamp/<target>/.
    set(count 0)
    foreach(other IN LISTS module_targets host_targets)
      target_sources_of(${other} other_sources)
      if(source IN_LIST other_sources)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    if(count GREATER 1)
      get_filename_component(name "${object}" NAME)
      set(object "stamp/${target}/${name}")
      file(MAKE_DIRECTORY "${src}/stamp/${target}")
    endif()
    list(APPEND objects "${object}")
    string(APPEND rules "${object}: ${source}\n\t${compiler} $(${variable}_CXXFLAGS) -c ${source} -o ${object}\n")
  endforeach()
  list(JOIN objects " " objects)
  string(APPEND list_lines "${variable}_OBJECTS = ${objects}\n")
endforeach()

# The modules' link flags: the build type's flags, as CMake links with them,
# and the link options (LINKER:a,b is the compiler's -Wl,a,b); a file of the
# source tree they name (the version script) is staged in link/.
foreach(module pelomane pelocrim)
  string(TOUPPER "${module}" variable)
  separate_arguments(link UNIX_COMMAND "${config_flags}")
  foreach(option IN LISTS ${module}_link_options)
    string(REGEX REPLACE "^LINKER:" "-Wl," option "${option}")
    string(FIND "${option}" "${source_dir}/" at)
    if(NOT at EQUAL -1)
      string(LENGTH "${source_dir}/" prefix_length)
      math(EXPR at "${at} + ${prefix_length}")
      string(SUBSTRING "${option}" ${at} -1 file)
      string(REGEX REPLACE ",.*" "" file "${file}")
      get_filename_component(directory "${src}/link/${file}" DIRECTORY)
      file(COPY "${source_dir}/${file}" DESTINATION "${directory}")
      string(REPLACE "${source_dir}/${file}" "link/${file}" option "${option}")
    endif()
    check_word("${option}" "a link option of ${module}")
    list(APPEND link "${option}")
  endforeach()
  list(JOIN link " " link)
  string(APPEND flag_lines "${variable}_LDFLAGS = ${link}\n")
endforeach()

# The package's own glue: its C++ compiled as the host layer, with the working
# of a result's flags (it calls both libraries), its C by R's own rule.
set(glue_objects)
foreach(source IN LISTS pelo_r_glue_sources)
  if(IS_ABSOLUTE "${source}")
    file(RELATIVE_PATH source "${pelo_r_glue_source_dir}" "${source}")
  endif()
  string(REGEX REPLACE "^src/" "" source "${source}")
  string(REGEX REPLACE "\\.(cpp|c)$" ".o" object "${source}")
  list(APPEND glue_objects "${object}")
  if(source MATCHES "\\.cpp$")
    string(APPEND rules "${object}: ${source}\n\t$(HOST_CXX) $(REFHOST_EXPLAIN_CXXFLAGS) -c ${source} -o ${object}\n")
  endif()
endforeach()
list(JOIN glue_objects " " glue_objects)
string(APPEND list_lines "GLUE_OBJECTS = ${glue_objects}\n")
set(glue_includes)
foreach(directory IN LISTS refhost_explain_includes)
  include_flag("${directory}" flag)
  if(NOT flag STREQUAL "")
    list(APPEND glue_includes "${flag}")
  endif()
endforeach()
list(REMOVE_DUPLICATES glue_includes)
list(JOIN glue_includes " " glue_includes)

set(CXX_STANDARD "${pelomane_standard}")
set(GLUE_INCLUDES "${glue_includes}")
set(FLAGS "${flag_lines}")
set(LISTS "${list_lines}")
set(RULES "${rules}")
configure_file("${r}/src/Makevars.in" "${src}/Makevars" @ONLY)

# The header-only libraries from outside that the sources compile: their
# headers in third_party/, their licences in inst/COPYRIGHTS, their holders
# among the authors.
set(third_party_authors "")
set(copyright_field "")
if(third_party_used)
  set(copyrights "The package pelo: Copyright (c) ${copyright_year} ${copyright_holder}, under the MIT licence (the file LICENSE).\n")
  foreach(library IN LISTS third_party_used)
    string(REPLACE "|" ";" fields "${library}")
    list(GET fields 0 directory)
    list(GET fields 2 headers)
    list(GET fields 3 licence)
    list(GET fields 4 holder)
    file(COPY "${directory}/${headers}" DESTINATION "${src}/third_party")
    # Its pragmas that silence compiler diagnostics are taken out, as R CMD
    # check --as-cran asks (each line left empty, so that lines keep their numbers).
    file(GLOB_RECURSE headers_staged "${src}/third_party/${headers}/*")
    foreach(header IN LISTS headers_staged)
      file(READ "${header}" text)
      string(REGEX REPLACE "\n[ \t]*#[ \t]*pragma[ \t]+(GCC|clang)[ \t]+diagnostic[^\n]*" "\n" stripped "${text}")
      if(NOT stripped STREQUAL text)
        file(WRITE "${header}" "${stripped}")
      endif()
    endforeach()
    file(READ "${licence}" licence_text)
    string(APPEND copyrights "\nsrc/third_party/${headers}: the header-only library of ${holder}, with its pragmas "
                             "that silence compiler diagnostics taken out; its copyright and licence (${licence}):"
                             "\n\n${licence_text}")
    string(APPEND third_party_authors ",\n    person(\"${holder}\", role = \"cph\", comment = \"src/third_party/${headers}\")")
  endforeach()
  file(WRITE "${STAGE}/inst/COPYRIGHTS" "${copyrights}")
  set(copyright_field "Copyright: See the file inst/COPYRIGHTS.\n")
endif()
file(READ "${r}/DESCRIPTION.in" description)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" description "${description}")
string(REPLACE "@THIRD_PARTY_AUTHORS@" "${third_party_authors}" description "${description}")
file(WRITE "${STAGE}/DESCRIPTION" "${description}${copyright_field}")
