# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once a package's files are staged in
# CPACK_TEMPORARY_DIRECTORY and before the package is made from them.
#
# The Debian package: its dependencies on the libraries its binaries link,
# from dpkg-shlibdeps, added to those the configure step set. CPack's own
# option for this would also add maintainer scripts running ldconfig.
#
# The source package: the stamp of the commit the sources are, written into
# the staged tree (cmake/SourceStamp.cmake), since the package leaves out .git;
# a build of the unpacked sources is stamped as a build of the checkout.

if(CPACK_GENERATOR STREQUAL "DEB")
  # Every ELF file staged (not the links to them), as dpkg-shlibdeps reads them.
  file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
  set(binaries)
  foreach(file IN LISTS staged)
    if(NOT IS_SYMLINK "${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        list(APPEND binaries "${file}")
      endif()
    endif()
  endforeach()
  if(binaries)
    # dpkg-shlibdeps wants to run in a source package: an empty debian/control
    # in a directory of its own, outside the staged tree.
    set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
    file(REMOVE_RECURSE "${scratch}")
    file(WRITE "${scratch}/debian/control" "")
    execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${binaries}
      WORKING_DIRECTORY "${scratch}" OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE shlibdeps_error
      RESULT_VARIABLE status)
    file(REMOVE_RECURSE "${scratch}")
    if(NOT status EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "dpkg-shlibdeps failed (status ${status}): ${shlibdeps_error}")
    endif()
    if(CPACK_DEBIAN_PACKAGE_DEPENDS)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ")
    endif()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
elseif(CPACK_INSTALLED_DIRECTORIES)
  # A source package: CPack.cmake names the tree it copies there.
  include("${CPACK_PELO_SOURCE_DIR}/cmake/SourceStamp.cmake")
  pelo_write_source_stamp("${CPACK_PELO_SOURCE_DIR}" "${CPACK_TEMPORARY_DIRECTORY}")
endif()
