# Read by CPack for each generator (CPACK_PROJECT_CONFIG_FILE), before it
# installs anything.
#
# DEB: one package per install component (cmake/Packaging.cmake has the table).
# Each component's description begins with its own summary, so the project's
# summary is not put before it (CPack puts it before every description unless
# it is CPack's default).
#
# TGZ: one archive of the tree as a whole install puts it, its components
# installed into it one after the other.

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${CPACK_PELO_DEB_COMPONENTS})
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PELO_BUILD_DIR};pelo;ALL;/")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
elseif(CPACK_GENERATOR STREQUAL "TGZ" AND NOT CPACK_INSTALLED_DIRECTORIES)  # (not the source package)
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  foreach(component IN LISTS CPACK_PELO_ARCHIVE_COMPONENTS)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PELO_BUILD_DIR}" pelo "${component}" /)
  endforeach()
endif()
