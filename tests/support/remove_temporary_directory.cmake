# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST), with the environment
# temporary_directory.cmake gave it: removes the run's temporary directory.
if(DEFINED ENV{PELO_TEST_TMPDIR} AND "$ENV{PELO_TEST_TMPDIR}" MATCHES "/pelo-tests\\.[A-Za-z0-9]+$")
  file(REMOVE_RECURSE "$ENV{PELO_TEST_TMPDIR}")
endif()
