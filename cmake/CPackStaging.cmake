# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the packages' files are staged in
# CPACK_TEMPORARY_DIRECTORY (for the Debian packages, one directory per install
# component) and before the packages are made from them.
#
# Each Debian package: its dependencies on the libraries its binaries link,
# from dpkg-shlibdeps, added to those the configure step set (CPack's own
# option for this would also add maintainer scripts running ldconfig); and,
# for the packages other than pelo, whose install rules put them there, the
# copyright file and the changelog in its own /usr/share/doc/<package>.
#
# The source package: the stamp of the commit the sources are, written into
# the staged tree (cmake/SourceStamp.cmake), since the package leaves out .git;
# a build of the unpacked sources is stamped as a build of the checkout.

if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" key)
    set(staged_root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
    set(package "${CPACK_DEBIAN_${key}_PACKAGE_NAME}")
    if(NOT IS_DIRECTORY "${staged_root}" OR NOT package)
      message(FATAL_ERROR "CPackStaging: the component ${component} is not staged as a package (${staged_root})")
    endif()

    set(doc "${staged_root}/usr/share/doc/${package}")
    if(NOT EXISTS "${doc}/copyright")
      file(MAKE_DIRECTORY "${doc}")
      file(COPY "${CPACK_PELO_COPYRIGHT}" "${CPACK_PELO_CHANGELOG}" DESTINATION "${doc}")
    endif()

    # Every ELF file staged (not the links to them), as dpkg-shlibdeps reads them.
    file(GLOB_RECURSE staged LIST_DIRECTORIES false "${staged_root}/*")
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
        message(FATAL_ERROR "dpkg-shlibdeps failed for ${package} (status ${status}): ${shlibdeps_error}")
      endif()
      if(CPACK_DEBIAN_${key}_PACKAGE_DEPENDS)
        string(APPEND CPACK_DEBIAN_${key}_PACKAGE_DEPENDS ", ")
      endif()
      string(APPEND CPACK_DEBIAN_${key}_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    endif()
  endforeach()
elseif(CPACK_INSTALLED_DIRECTORIES)
  # A source package: CPack.cmake names the tree it copies there.
  include("${CPACK_PELO_SOURCE_DIR}/cmake/SourceStamp.cmake")
  pelo_write_source_stamp("${CPACK_PELO_SOURCE_DIR}" "${CPACK_TEMPORARY_DIRECTORY}")
endif()
