# Checks that r/src/Makevars builds what the project's build builds, with the
# same flags: portable make has neither CMake's lists nor wildcards, so the
# Makevars writes them out again, and this says where the two part.
#
#   cmake -DLISTS=FILE -DMAKEVARS=FILE -P check_build_lists.cmake
#
# LISTS is written by the build (r/CMakeLists.txt): the sources, compile
# options and definitions, visibility, standard and link options of the
# targets that make the modules (frame, daycount, pelomane, pelocrim) and of
# the host layer (refhost, refhost_explain), as this build gives them to the
# compiler.
#
# Sources: the objects Makevars lists for the host layer, the frame, the
# day-count core and each module are exactly those of the targets' sources
# (each module takes the whole frame, as add_host_module links it, and
# compiles the header records into stamp/<module>/ with its own stamp).
#
# Flags, in a build whose modules are built as R builds them (Release, not
# instrumented): the modules' compile and link flags in Makevars are exactly
# the build's, and the host layer's own flags there are exactly the build's
# for refhost, each either way round. Not compared: the warning options
# (pelo_warnings: diagnostics, they change no code, and R has its own), the
# -ffile-prefix-map options (the paths of this build's trees), the user's own
# CMAKE_CXX_FLAGS and linker flags (not the project's), and include
# directories (a missing one fails the compile).
# CMake's C++ standard and position-independent code are R's $(CXX20STD) and
# $(CXX20PICFLAGS); the version script is the copy stage.cmake puts in
# frame/. R's own variables ($(CXX20), $(ALL_CPPFLAGS), $(CXX20FLAGS)),
# and -DREFHOST_NO_STDERR (an R package writes nothing to the process's
# standard error) belong to the package alone.

cmake_minimum_required(VERSION 3.25)

foreach(variable LISTS MAKEVARS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_build_lists.cmake: ${variable} is not set")
  endif()
endforeach()
include("${LISTS}")

set(faults)
macro(fault text)
  list(APPEND faults "${text}")
endmacro()

# The Makevars: its variables (continued lines joined, references to its
# own variables expanded; R's stay as they are written) and its rules.
file(READ "${MAKEVARS}" text)
string(REGEX REPLACE "\\\\\n" " " text "${text}")
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(make_variables)
set(rule_target)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*(.*)$")
    set(make_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND make_variables ${CMAKE_MATCH_1})
    set(rule_target)
  elseif(line MATCHES "^([^ \t:#][^:]*):")
    string(STRIP "${CMAKE_MATCH_1}" rule_target)
  elseif(line MATCHES "^\t(.*)$" AND rule_target)
    # The first line of each rule's recipe.
    if(NOT DEFINED recipe_${rule_target})
      set(recipe_${rule_target} "${CMAKE_MATCH_1}")
    endif()
  elseif(NOT line MATCHES "^[ \t]*(#.*)?$")
    set(rule_target)
  endif()
endforeach()

function(expand text out)
  set(value "${text}")
  foreach(round RANGE 8)
    set(changed FALSE)
    foreach(name IN LISTS make_variables)
      if(value MATCHES "\\$\\(${name}\\)")
        string(REPLACE "$(${name})" "${make_${name}}" value "${value}")
        set(changed TRUE)
      endif()
    endforeach()
    if(NOT changed)
      break()
    endif()
  endforeach()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(make_list name out)
  if(NOT DEFINED make_${name})
    fault("r/src/Makevars has no ${name}")
  endif()
  expand("${make_${name}}" value)
  set(${out} "${value}" PARENT_SCOPE)
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

# Two lists that must hold the same entries: what each lacks is a fault.
function(same what ours theirs)
  set(missing ${theirs})
  set(extra ${ours})
  if(ours)
    list(REMOVE_ITEM missing ${ours})
  endif()
  if(theirs)
    list(REMOVE_ITEM extra ${theirs})
  endif()
  if(missing)
    list(JOIN missing " " shown)
    fault("r/src/Makevars lacks ${what}: ${shown}")
  endif()
  if(extra)
    list(JOIN extra " " shown)
    fault("r/src/Makevars has ${what} that the project's build has not: ${shown}")
  endif()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

# The objects of a target's sources, named as Makevars names them.
function(objects_of target out)
  set(objects)
  foreach(source IN LISTS ${target}_sources)
    if(NOT source MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${${target}_source_dir}/${source}")
    endif()
    file(RELATIVE_PATH source "${source_dir}" "${source}")
    if(source STREQUAL "frame/src/header_records.cpp")
      list(APPEND objects "stamp/${target}/header_records.o")
    else()
      string(REGEX REPLACE "\\.(cpp|c)$" ".o" object "${source}")
      list(APPEND objects "${object}")
    endif()
  endforeach()
  set(${out} "${objects}" PARENT_SCOPE)
endfunction()

# Sources.
foreach(pair "refhost;HOST_OBJECTS" "refhost_explain;EXPLAIN_OBJECTS" "frame;FRAME_OBJECTS"
             "daycount;DAYCOUNT_OBJECTS")
  list(GET pair 0 target)
  list(GET pair 1 variable)
  objects_of(${target} expected)
  make_list(${variable} listed)
  same("objects of ${target} in ${variable}" "${listed}" "${expected}")
endforeach()
objects_of(frame frame_objects)
foreach(module pelomane pelocrim)
  string(TOUPPER "${module}" upper)
  objects_of(${module} expected)
  make_list(${upper}_OBJECTS listed)
  same("objects of ${module} (and the whole frame) in ${upper}_OBJECTS" "${listed}" "${expected};${frame_objects}")
  if(NOT recipe_${module}.so MATCHES "^\\$\\(MODULE_CXX\\) \\$\\(MODULE_LDFLAGS\\) -shared ")
    fault("r/src/Makevars links ${module}.so otherwise than with $(MODULE_CXX) $(MODULE_LDFLAGS) -shared")
  endif()
endforeach()

# Every object is compiled with the flags of its kind.
make_list(FRAME_OBJECTS frame_listed)
make_list(DAYCOUNT_OBJECTS daycount_listed)
make_list(PELOMANE_OBJECTS pelomane_listed)
make_list(PELOCRIM_OBJECTS pelocrim_listed)
make_list(HOST_OBJECTS host_listed)
make_list(EXPLAIN_OBJECTS explain_listed)
list(APPEND host_listed ${explain_listed})
set(module_objects ${frame_listed} ${daycount_listed} ${pelomane_listed} ${pelocrim_listed})
list(REMOVE_DUPLICATES module_objects)
foreach(object IN LISTS module_objects)
  if(NOT recipe_${object} MATCHES "^\\$\\(MODULE_CXX\\) \\$\\(MODULE_CXXFLAGS\\) ")
    fault("r/src/Makevars compiles ${object} otherwise than with $(MODULE_CXX) $(MODULE_CXXFLAGS)")
  endif()
endforeach()
foreach(object IN LISTS host_listed)
  if(NOT recipe_${object} MATCHES "^\\$\\(HOST_CXX\\) ")
    fault("r/src/Makevars compiles ${object} otherwise than with $(HOST_CXX)")
  endif()
endforeach()

# Flags.
# The compile flags of a target that R has a word for, less those not compared.
function(compile_flags target out)
  set(flags)
  foreach(option IN LISTS ${target}_compile_options)
    if(option IN_LIST diagnostics OR option MATCHES "^-ffile-prefix-map=")
      continue()
    endif()
    list(APPEND flags "${option}")
  endforeach()
  foreach(definition IN LISTS ${target}_compile_definitions)
    # A usage requirement that comes to nothing in this build (nlohmann-json's
    # conditional definitions) leaves an empty entry.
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
  if(${target}_standard)
    list(APPEND flags "$(CXX${${target}_standard}STD)")
  endif()
  if(${target}_pic)
    list(APPEND flags "$(CXX${${target}_standard}PICFLAGS)")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

if(NOT compare_flags)
  message(STATUS "check_build_lists.cmake: sources compared; flags are compared in a Release build that is not "
                 "instrumented (this build: ${build_kind})")
else()
  separate_arguments(release_flags UNIX_COMMAND "${release_flags}")

  # The modules: every target whose objects they are made of.
  make_list(MODULE_CXX module_cxx)
  make_list(MODULE_CXXFLAGS module_cxxflags)
  set(r_module_flags ${module_cxx} ${module_cxxflags})
  list(FILTER r_module_flags EXCLUDE REGEX "^(\\$\\(CXX[0-9]+\\)|-I.*)$")
  foreach(target frame daycount pelomane pelocrim)
    compile_flags(${target} flags)
    same("compile flags of ${target}" "${r_module_flags}" "${release_flags};${flags}")
  endforeach()
  if(NOT make_CXX_STD STREQUAL "CXX${pelomane_standard}")
    fault("r/src/Makevars: CXX_STD is ${make_CXX_STD}, the build's standard C++${pelomane_standard}")
  endif()
  make_list(MODULE_LDFLAGS r_module_link)
  foreach(module pelomane pelocrim)
    set(link ${release_flags})
    foreach(option IN LISTS ${module}_link_options)
      # LINKER:a,b is the compiler's -Wl,a,b; the version script is staged in frame/.
      string(REGEX REPLACE "^LINKER:" "-Wl," option "${option}")
      string(REPLACE "${source_dir}/exports.map" "frame/exports.map" option "${option}")
      list(APPEND link "${option}")
    endforeach()
    same("link flags of ${module}" "${r_module_link}" "${link}")
  endforeach()

  # The host layer: its own flags, beside R's.
  make_list(HOST_CXX r_host_flags)
  list(FILTER r_host_flags EXCLUDE REGEX
       "^(\\$\\((CXX[0-9]+|ALL_CPPFLAGS|CXX[0-9]+FLAGS)\\)|-DREFHOST_NO_STDERR)$")
  foreach(target refhost refhost_explain)
    compile_flags(${target} flags)
    same("compile flags of the host layer (${target})" "${r_host_flags}" "${flags}")
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "check_build_lists.cmake: r/src/Makevars and the project's build disagree:\n  ${shown}")
endif()
if(compare_flags)
  message(STATUS "check_build_lists.cmake: r/src/Makevars builds the project's sources with its flags")
else()
  message(STATUS "check_build_lists.cmake: r/src/Makevars builds the project's sources")
endif()
