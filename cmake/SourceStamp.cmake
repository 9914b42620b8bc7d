# Which commit a source tree is, and that commit's time: what a build stamps
# its modules with. In a git checkout, git says; elsewhere the tree carries it
# in cmake/source-stamp.txt, one line "<commit> <epoch>" (the full hash and the
# committer time in seconds since 1970), which git archive fills in through
# export-subst (.gitattributes) and a release step that copies the tree
# another way writes. A tree with neither has no true stamp.
#
# Included by BuildStamp.cmake and by the source package's staging step. Run
# as a script, it is that release step: it writes the stamp of FROM (a checkout,
# or a tree that carries its stamp) into the copy TO:
#   cmake -DFROM=CHECKOUT -DTO=COPY -P cmake/SourceStamp.cmake

set(PELO_SOURCE_STAMP_FILE "cmake/source-stamp.txt")

# pelo_source_stamp(DIR COMMIT_VAR EPOCH_VAR ERROR_VAR): the commit and epoch
# of the tree DIR; on failure both are empty and ERROR_VAR holds one line
# saying why.
function(pelo_source_stamp dir commit_var epoch_var error_var)
  set(commit "")
  set(epoch "")
  set(error "")
  if(EXISTS "${dir}/.git")
    find_program(PELO_GIT_EXECUTABLE git)
    if(NOT PELO_GIT_EXECUTABLE)
      set(error "${dir} is a git checkout, but git is not installed to read its commit")
    else()
      execute_process(COMMAND "${PELO_GIT_EXECUTABLE}" log -1 --format=%H%x20%ct
        WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE line ERROR_VARIABLE git_error RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status EQUAL 0 AND line MATCHES "^([0-9a-f]+) ([0-9]+)$")
        set(commit "${CMAKE_MATCH_1}")
        set(epoch "${CMAKE_MATCH_2}")
      else()
        string(REGEX REPLACE "\n.*" "" git_error "${git_error}")
        set(error "git cannot read the commit of ${dir}: ${git_error}")
      endif()
    endif()
  else()
    set(file "${dir}/${PELO_SOURCE_STAMP_FILE}")
    set(line "")
    if(EXISTS "${file}")
      file(STRINGS "${file}" lines REGEX "^[^#]")
      if(lines)
        list(GET lines 0 line)
      endif()
    endif()
    if(line MATCHES "^([0-9a-f]+) ([0-9]+)$")
      string(LENGTH "${CMAKE_MATCH_1}" hash_length)
      # SHA-1 or SHA-256 object names.
      if(hash_length EQUAL 40 OR hash_length EQUAL 64)
        set(commit "${CMAKE_MATCH_1}")
        set(epoch "${CMAKE_MATCH_2}")
      endif()
    endif()
    if(commit STREQUAL "")
      string(CONCAT error "${dir} is neither a git checkout nor a tree made by git archive, so it has no "
        "build stamp: write \"<commit> <epoch>\" into ${PELO_SOURCE_STAMP_FILE} "
        "(git log -1 --format='%H %ct' in the checkout it came from)")
    endif()
  endif()
  set(${commit_var} "${commit}" PARENT_SCOPE)
  set(${epoch_var} "${epoch}" PARENT_SCOPE)
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# pelo_write_source_stamp(FROM TO): writes the stamp of the tree FROM into the
# tree TO, in the form git archive gives it; fails with FROM's error.
function(pelo_write_source_stamp from to)
  pelo_source_stamp("${from}" commit epoch error)
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
  file(WRITE "${to}/${PELO_SOURCE_STAMP_FILE}"
    "# The commit these sources are and its committer time, written by\n"
    "# cmake/SourceStamp.cmake when the tree was copied from its checkout.\n"
    "${commit} ${epoch}\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED FROM OR NOT DEFINED TO)
    message(FATAL_ERROR "usage: cmake -DFROM=CHECKOUT -DTO=COPY -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  pelo_write_source_stamp("${FROM}" "${TO}")
endif()
