# Installation and packages. `cmake --install` puts fnhost in the binary
# directory, the two modules in a directory of their own under the library
# directory, the man page of fnhost and the user's guide in their places; CPack
# makes a .tar.gz and a Debian package from the same rules. Included at the end
# of the top-level list file, once the targets exist.
include(GNUInstallDirs)

# The modules' own directory, relative to the prefix.
set(PELO_INSTALL_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/pelo")

install(TARGETS pelomane pelocrim LIBRARY DESTINATION "${PELO_INSTALL_MODULE_DIR}")

if(TARGET fnhost)
  # An installed fnhost looks for the modules relative to its own location, so
  # that an installed tree works under any prefix (cmake --install --prefix,
  # a package, an unpacked archive) without knowing where it was built.
  file(RELATIVE_PATH fnhost_to_modules "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/pelo")
  target_compile_definitions(fnhost_core PRIVATE "FNHOST_INSTALLED_MODULE_DIR=\"${fnhost_to_modules}\"")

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

# Packages: `cpack` in the build directory makes both, `cpack -G DEB` one.
set(CPACK_PACKAGE_NAME "pelo")
set(CPACK_PACKAGE_VENDOR "pelo developers")
set(CPACK_PACKAGE_CONTACT "pelo maintainers <maintainers@pelo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YRDIF and DATDIF day-count function modules, and fnhost")
# The long description, in lines short enough for package tools.
set(CPACK_PACKAGE_DESCRIPTION "The YRDIF and DATDIF function modules: differences of dates in years
and in days under the 30/360, actual/360, actual/365, actual/actual and
age bases. With fnhost, which loads the modules the way their host does,
and evaluates calls and explains their results step by step.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "math")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The dependencies (the C and C++ run-time libraries) are read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(PELO_BUILD_SQL_HOSTS)
  # The extensions for SQLite (lib/pelo/sqlite/pelo.so) and PostgreSQL 15.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-15, sqlite3")
endif()
# The Python package pelo (python/CMakeLists.txt installs it) needs its interpreter and numpy.
if(PELO_BUILD_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PELO_PYTHON_DEB_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-pandas, python3-dask, python3-distributed")
endif()

include(CPack)
