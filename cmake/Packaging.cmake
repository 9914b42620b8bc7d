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


# --- Packages ------------------------------------------------------------------
#
# `cpack` in the build directory makes the .tar.gz of the whole tree and the
# Debian packages, `cpack -G DEB` the Debian packages only. They are made by
# install component, one Debian package each, as Debian's own packages of a
# program, its Python module, its PostgreSQL extension and its R package are:
#
#   component               package             what it holds
#   Unspecified             pelo                fnhost, the two modules (lib/pelo), the man page, the
#                                               guide and its pictures, the SQLite extension
#   python                  python3-pelo        the Python package, its modules links to pelo's
#   postgresql_relocatable  postgresql-15-pelo  the PostgreSQL extension, its modules links to pelo's
#   r                       r-cran-pelo         the R package, in lib/R/site-library
#   duckdb                  duckdb-pelo         the DuckDB extension, in lib/pelo/duckdb
#
# The SQLite extension is in pelo rather than a package of its own: it needs
# nothing pelo does not (it links no SQLite library: the program that loads it
# brings SQLite and passes it its routines), it finds the modules in the
# directory above its own, which is pelo's, and it is smaller than the rest of
# pelo; a package of its own would add a name to install and nothing to
# choose. sqlite3 is suggested, for the shell that loads it.
#
# The DuckDB extension has a package of its own, like PostgreSQL's, named as
# Debian names the plug-ins of a host (the host's name first): it is of use
# only to a user of DuckDB, which is not part of Debian and comes from
# elsewhere, so pelo does not carry it for everyone. It finds the modules in
# the directory above its own, pelo's, so it depends on pelo.
#
# Every package carries the copyright file and the changelog in its own
# /usr/share/doc/<package> and its dependencies on the C and C++ libraries
# from dpkg-shlibdeps (cmake/CPackStaging.cmake), and its Source is pelo.
# tests/install checks each package on its own (contents, fields, lintian) and
# installs each into a root of its own (check_debian_installs.sh).

set(CPACK_PACKAGE_NAME "pelo")
set(CPACK_PACKAGE_VENDOR "pelo developers")
set(CPACK_PACKAGE_CONTACT "pelo maintainers <maintainers@pelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YRDIF and DATDIF day-count function modules, and hosts that load them")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/__pycache__/" "\\\\.egg-info/")
# Once the files are staged: each Debian package's run-time libraries and
# documents, and the source package's stamp of the commit it is
# (cmake/CPackStaging.cmake).
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/CPackStaging.cmake")
set(CPACK_PELO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PELO_BUILD_DIR "${CMAKE_BINARY_DIR}")
set(CPACK_PELO_COPYRIGHT "${copyright_file}")
set(CPACK_PELO_CHANGELOG "${changelog}")
# Per generator: the Debian packages by component, the archive of the whole tree
# (cmake/CPackGenerators.cmake).
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackGenerators.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The dependencies on the C and C++ run-time libraries are read off the
# binaries by dpkg-shlibdeps, in cmake/CPackStaging.cmake rather than by
# CPack's own option, which also writes maintainer scripts that run ldconfig
# for any shared object under /usr/lib: the modules and extensions are
# plug-ins, loaded by path, outside the linker's search path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

# pelo_debian_package(COMPONENT PACKAGE SECTION SUMMARY DESCRIPTION [DEPENDS ...]
#                     [SUGGESTS ...] [CONTROL_EXTRA file...])
# The Debian package of one install component. DESCRIPTION is its long
# description, paragraphs of text. DEPENDS are added to those dpkg-shlibdeps finds.
set(pelo_debian_components "")
set(PELO_DEB_PACKAGE_NAMES "")  # (for tests/install, blank-separated)
macro(pelo_debian_package component)
  cmake_parse_arguments(package "" "PACKAGE;SECTION;SUMMARY;DESCRIPTION" "DEPENDS;SUGGESTS;CONTROL_EXTRA" ${ARGN})
  string(TOUPPER "${component}" package_key)
  set(CPACK_DEBIAN_${package_key}_PACKAGE_NAME "${package_PACKAGE}")
  set(CPACK_DEBIAN_${package_key}_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_${package_key}_PACKAGE_SECTION "${package_SECTION}")
  set(CPACK_DEBIAN_${package_key}_PACKAGE_SOURCE "${CPACK_PACKAGE_NAME}")
  # The first line is the summary (cmake/CPackGenerators.cmake).
  set(CPACK_DEBIAN_${package_key}_DESCRIPTION "${package_SUMMARY}\n${package_DESCRIPTION}")
  list(JOIN package_DEPENDS ", " CPACK_DEBIAN_${package_key}_PACKAGE_DEPENDS)
  list(JOIN package_SUGGESTS ", " CPACK_DEBIAN_${package_key}_PACKAGE_SUGGESTS)
  if(package_CONTROL_EXTRA)
    set(CPACK_DEBIAN_${package_key}_PACKAGE_CONTROL_EXTRA "${package_CONTROL_EXTRA}")
    set(CPACK_DEBIAN_${package_key}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
  list(APPEND pelo_debian_components "${component}")
  string(APPEND PELO_DEB_PACKAGE_NAMES " ${package_PACKAGE}")
endmacro()

set(same_pelo "pelo (= ${PROJECT_VERSION})")
set(hosts_of_pelo "")
set(pelo_suggests "")
if(TARGET fnhost)
  string(APPEND hosts_of_pelo "\n
fnhost, the reference host's command line, evaluates calls and CSV files
and explains a result step by step.")
endif()
if(PELO_BUILD_SQL_HOSTS)
  string(APPEND hosts_of_pelo "\n
The SQLite extension, loaded as /usr/${CMAKE_INSTALL_LIBDIR}/pelo/sqlite/pelo, gives
SQLite the functions yrdif and datdif.")
  set(pelo_suggests sqlite3)
endif()
pelo_debian_package(Unspecified PACKAGE pelo SECTION math
  SUMMARY "YRDIF and DATDIF day-count function modules and their reference host"
  DESCRIPTION "The YRDIF and DATDIF function modules, pelomane.so and pelocrim.so:
differences of dates in years and in days under the 30/360, actual/360,
actual/365, actual/actual and age bases. Every host of the modules binds
these two files, so all give the same bits.${hosts_of_pelo}"
  SUGGESTS ${pelo_suggests})

if(PELO_BUILD_PYTHON)
  # The interpreter it was built for, and numpy; pandas and Dask are the
  # columns it also takes, suggested only: recommended, they would bring a
  # compiler and much more into every install. Its byte-code is compiled
  # after installation and removed before removal, as dh_python3 has it.
  string(REPLACE ", " ";" python_depends "${PELO_PYTHON_DEB_DEPENDS}")
  pelo_debian_package(python PACKAGE python3-pelo SECTION python
    SUMMARY "YRDIF and DATDIF day-count functions over numpy arrays (Python 3)"
    DESCRIPTION "The Python package pelo evaluates the YRDIF and DATDIF function
modules of the package pelo over numpy arrays, pandas columns and Dask
collections, through the reference host, in a loop without the interpreter
lock: every result has the modules' own bits."
    DEPENDS ${python_depends} "${same_pelo}"
    SUGGESTS python3-pandas python3-dask
    CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/python3-pelo/postinst"
                  "${PROJECT_SOURCE_DIR}/packaging/python3-pelo/prerm")
endif()

if(PELO_BUILD_SQL_HOSTS)
  # For the server version it was built for; the modules are pelo's.
  string(REGEX MATCH "postgresql/([0-9]+)/" pg_major "${PELO_PG_RELOCATABLE_PKGLIBDIR}/")
  set(pg_major "${CMAKE_MATCH_1}")
  pelo_debian_package(postgresql_relocatable PACKAGE "postgresql-${pg_major}-pelo" SECTION database
    SUMMARY "YRDIF and DATDIF day-count functions for PostgreSQL ${pg_major}"
    DESCRIPTION "The PostgreSQL extension pelo (CREATE EXTENSION pelo) gives yrdif and
datdif on date, timestamp and timestamptz, evaluated by the YRDIF and DATDIF
function modules of the package pelo, which each backend binds at its first
call."
    DEPENDS "postgresql-${pg_major}" "${same_pelo}")
endif()

if(PELO_BUILD_R)
  # `R CMD INSTALL` of the source package into the site library under the
  # prefix (/usr/lib/R/site-library in the Debian package), stripped when the
  # install strips, without the licence file, which the copyright file holds,
  # as Debian's r-cran packages are. Only the package installs it (the
  # component r is not in a whole `cmake --install`).
  get_directory_property(r_tarball DIRECTORY "${PROJECT_SOURCE_DIR}/r" DEFINITION PELO_R_TARBALL)
  set(install_r_package [[
    set(pelo_site_library "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/R/site-library")
    if(NOT EXISTS "@r_tarball@")
      message(FATAL_ERROR "pelo: the R source package @r_tarball@ is not made: "
                          "cmake --build @CMAKE_BINARY_DIR@ --target r_package")
    endif()
    # R's make takes the parallelism of the build, or of the machine.
    set(pelo_jobs "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
    if(NOT pelo_jobs)
      cmake_host_system_information(RESULT pelo_jobs QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    file(MAKE_DIRECTORY "${pelo_site_library}")
    message(STATUS "Installing: the R package pelo into ${pelo_site_library}")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 "MAKEFLAGS=-j${pelo_jobs}"
        "@PELO_R@" CMD INSTALL --no-multiarch --library=${pelo_site_library} "@r_tarball@"
      OUTPUT_VARIABLE pelo_r_log ERROR_VARIABLE pelo_r_log RESULT_VARIABLE pelo_r_failed)
    if(pelo_r_failed)
      message(FATAL_ERROR "pelo: R CMD INSTALL failed:\n${pelo_r_log}")
    endif()
    file(REMOVE "${pelo_site_library}/pelo/LICENSE")
    file(GLOB_RECURSE pelo_r_objects "${pelo_site_library}/pelo/*.so")
    foreach(pelo_object IN LISTS pelo_r_objects)
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND "@CMAKE_STRIP@" --strip-unneeded --remove-section=.comment --remove-section=.note
                          "${pelo_object}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pelo_object}")
    endforeach()
  ]])
  string(CONFIGURE "${install_r_package}" install_r_package @ONLY)
  install(CODE "${install_r_package}" COMPONENT r EXCLUDE_FROM_ALL)

  # The R it was built for: at least its version, and the interface that
  # packages built by it need (r-api-*, which r-base-core provides); and the
  # packages it imports, as Debian names R packages (r-cran-<name>). With an
  # R not of Debian's packages, there is no such package to make.
  execute_process(COMMAND dpkg-query -W "-f=\${Version}\\n\${Provides}" r-base-core
    OUTPUT_VARIABLE r_base_core RESULT_VARIABLE no_r_base_core ERROR_QUIET)
  if(no_r_base_core OR NOT r_base_core MATCHES "^([^\n]+)\n")
    message(STATUS "Debian's R (r-base-core) is not installed: no package r-cran-pelo")
  else()
    set(r_depends "r-base-core (>= ${CMAKE_MATCH_1})")
    string(REGEX MATCH "r-api-[0-9.]+" r_api "${r_base_core}")
    if(r_api)
      list(APPEND r_depends "${r_api}")
    endif()
    file(STRINGS "${PROJECT_SOURCE_DIR}/r/DESCRIPTION.in" r_imports REGEX "^Imports:")
    string(REGEX REPLACE "^Imports:[ ]*" "" r_imports "${r_imports}")
    string(REGEX REPLACE "\\([^)]*\\)" "" r_imports "${r_imports}")
    string(REPLACE "," ";" r_imports "${r_imports}")
    # R's base packages come with r-base-core; every other import is Debian's r-cran package of it.
    set(r_base_packages base compiler datasets graphics grDevices grid methods parallel splines stats stats4 tcltk
                        tools utils)
    foreach(import IN LISTS r_imports)
      string(STRIP "${import}" import)
      if(import AND NOT import IN_LIST r_base_packages)
        string(TOLOWER "${import}" import)
        list(APPEND r_depends "r-cran-${import}")
      endif()
    endforeach()
    pelo_debian_package(r PACKAGE r-cran-pelo SECTION gnu-r
      SUMMARY "GNU R package of the YRDIF and DATDIF day-count functions"
      DESCRIPTION "The R package pelo evaluates the YRDIF and DATDIF function modules over
whole Date, POSIXct, date text and day-number vectors, inside data.table and
dplyr too, through the reference host: every result has the modules' own
bits. It carries the two modules, built with it."
      DEPENDS ${r_depends})
  endif()
endif()

if(TARGET pelo_duckdb)
  # DuckDB is not among Debian's packages, so the package depends on pelo
  # only, for the modules, and says how DuckDB loads it. Its file carries
  # DuckDB's metadata after the ELF image, which its install keeps
  # (sql/duckdb/CMakeLists.txt).
  pelo_debian_package(duckdb PACKAGE duckdb-pelo SECTION database
    SUMMARY "YRDIF and DATDIF day-count functions for DuckDB"
    DESCRIPTION "The DuckDB extension pelo.duckdb_extension gives yrdif and datdif on
DATE, TIMESTAMP, TIMESTAMP WITH TIME ZONE and text dates, evaluated by the
YRDIF and DATDIF function modules of the package pelo, which it finds in the
directory above its own. It is built on DuckDB's stable C extension API and
loads into every DuckDB from 1.2 on.
"
    DEPENDS "${same_pelo}")
  # (Its SQL ends its statements in semicolons, which would split the macro's
  # arguments.)
  string(APPEND CPACK_DEBIAN_DUCKDB_DESCRIPTION "
DuckDB is not part of Debian: install it apart. The extension is unsigned,
so a DuckDB opened with the setting allow_unsigned_extensions (the option
-unsigned of DuckDB's shell) loads it, by its path:
  LOAD '/usr/${CMAKE_INSTALL_LIBDIR}/pelo/duckdb/pelo.duckdb_extension';
  SELECT datdif(DATE '2019-01-15', DATE '2020-07-20', '30/360');
after which the database has yrdif, datdif and pelo_explain.")
endif()

set(CPACK_PELO_DEB_COMPONENTS "${pelo_debian_components}")
# The archive holds the whole tree as a whole install puts it, the
# PostgreSQL extension in its relocatable layout, and not the R package.
set(pelo_archive_components Unspecified)
if(PELO_BUILD_PYTHON)
  list(APPEND pelo_archive_components python)
endif()
if(PELO_BUILD_SQL_HOSTS)
  list(APPEND pelo_archive_components postgresql_relocatable)
endif()
if(TARGET pelo_duckdb)
  list(APPEND pelo_archive_components duckdb)
endif()
set(CPACK_PELO_ARCHIVE_COMPONENTS "${pelo_archive_components}")

include(CPack)
