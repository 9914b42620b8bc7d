# Installation and packages. `cmake --install` puts fnhost in the binary
# directory, the two modules in a directory of their own under the library
# directory, the man page of fnhost, the user's guide, the copyright file and
# the changelog in their places (the extensions and the Python package are
# installed by the rules of their own directories); CPack makes a .tar.gz and
# a Debian package from the same rules. Included at the end of the top-level
# list file, once the targets exist.
include(GNUInstallDirs)

# The modules' own directory, relative to the prefix.
set(PELO_INSTALL_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/pelo")

install(TARGETS pelomane pelocrim LIBRARY DESTINATION "${PELO_INSTALL_MODULE_DIR}")

if(TARGET fnhost)
  # fnhost looks for the modules relative to its own location (fnhost/CMakeLists.txt).
  install(TARGETS fnhost RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # Manual pages are installed compressed, as Debian wants them; -n keeps the name
  # and time out of the file, so that it is the same in every build.
  set(fnhost_man_page "${CMAKE_BINARY_DIR}/docs/fnhost.1.gz")
  add_custom_command(
    OUTPUT "${fnhost_man_page}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/docs"
    COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh "${PROJECT_SOURCE_DIR}/docs/fnhost.1" "${fnhost_man_page}"
    DEPENDS "${PROJECT_SOURCE_DIR}/docs/fnhost.1"
    COMMENT "Compressing the fnhost manual page"
    VERBATIM)
  add_custom_target(fnhost_man_page ALL DEPENDS "${fnhost_man_page}")
  install(FILES "${fnhost_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/docs/guide.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The pictures the guide shows, beside it as it links them.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/pictures" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The licence, as Debian's machine-readable copyright file: a header and the
# licence text of LICENSE, indented and with its blank lines as " .". An edit
# of LICENSE or of the changelog re-runs the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/packaging/changelog")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" licence_lines)
set(licence_body "")
set(in_body FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright_holder "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Permission is hereby granted")
    set(in_body TRUE)
  endif()
  if(in_body)
    if(line STREQUAL "")
      string(APPEND licence_body " .\n")
    else()
      string(APPEND licence_body " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT in_body OR NOT copyright_holder)
  message(FATAL_ERROR "LICENSE: no copyright line or no licence text (\"Permission is hereby granted ...\")")
endif()
set(copyright_file "${CMAKE_BINARY_DIR}/packaging/copyright")
file(CONFIGURE OUTPUT "${copyright_file}" CONTENT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: pelo
Upstream-Contact: pelo maintainers <maintainers@pelo.invalid>

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${licence_body}")
install(FILES "${copyright_file}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The changelog, in Debian's format, installed compressed as a native
# package's (changelog.gz). Its latest entry must be of this version.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pelo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not of version ${PROJECT_VERSION} "
                      "(\"${changelog_head}\"): add one for it")
endif()
set(changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(
  OUTPUT "${changelog}"
  COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh "${PROJECT_SOURCE_DIR}/packaging/changelog" "${changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(pelo_changelog ALL DEPENDS "${changelog}")
install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# Packages: `cpack` in the build directory makes both, `cpack -G DEB` one. They
# hold the default install component and the PostgreSQL extension in its
# relocatable layout (sql/postgresql/CMakeLists.txt), whatever the layout that
# `cmake --install` uses.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};pelo;Unspecified;/")
if(PELO_BUILD_SQL_HOSTS)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};pelo;postgresql_relocatable;/")
endif()
set(CPACK_PACKAGE_NAME "pelo")
set(CPACK_PACKAGE_VENDOR "pelo developers")
set(CPACK_PACKAGE_CONTACT "pelo maintainers <maintainers@pelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YRDIF and DATDIF day-count function modules, and hosts that load them")
# The long description names every host the package carries, in lines short
# enough for package tools; a list is indented, as Debian's descriptions write one.
set(hosts "")
if(TARGET fnhost)
  string(APPEND hosts " - fnhost, the command line: evaluates calls and CSV files, and explains
   results step by step;\n")
endif()
if(PELO_BUILD_PYTHON)
  string(APPEND hosts " - the Python package pelo, over numpy arrays, pandas columns and Dask
   collections;\n")
endif()
if(PELO_BUILD_SQL_HOSTS)
  string(APPEND hosts " - the SQLite extension, loaded as /usr/${CMAKE_INSTALL_LIBDIR}/pelo/sqlite/pelo;
 - the PostgreSQL 15 extension pelo (CREATE EXTENSION pelo).\n")
endif()
set(CPACK_PACKAGE_DESCRIPTION "The YRDIF and DATDIF function modules: differences of dates in years
and in days under the 30/360, actual/360, actual/365, actual/actual and
age bases.")
if(hosts)
  string(STRIP "${hosts}" hosts)
  # (A last line of the list would lose its indentation to CPack.)
  string(APPEND CPACK_PACKAGE_DESCRIPTION " With the hosts that load them and call them:\n ${hosts}
Every host calls the same two module files, so all give identical results.")
endif()
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/__pycache__/" "\\\\.egg-info/")
# Once the files are staged: the Debian package's run-time libraries, and the
# source package's stamp of the commit it is (cmake/CPackStaging.cmake).
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/CPackStaging.cmake")
set(CPACK_PELO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "math")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The dependencies on the C and C++ run-time libraries are read off the
# binaries by dpkg-shlibdeps, in cmake/CPackStaging.cmake rather than by
# CPack's own option, which also writes maintainer scripts that run ldconfig
# for any shared object under /usr/lib: the modules and extensions are
# plug-ins, loaded by path, outside the linker's search path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
if(PELO_BUILD_SQL_HOSTS)
  # The extensions for SQLite (lib/pelo/sqlite/pelo.so) and PostgreSQL 15.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-15, sqlite3")
endif()
# The Python package pelo (python/CMakeLists.txt installs it) needs its
# interpreter and numpy; its byte-code is compiled after installation and
# removed before removal, as for Debian's own Python packages.
if(PELO_BUILD_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PELO_PYTHON_DEB_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pandas, python3-dask, python3-distributed")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      "${PROJECT_SOURCE_DIR}/packaging/postinst" "${PROJECT_SOURCE_DIR}/packaging/prerm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
