# Read by ctest as it reads the tests (TEST_INCLUDE_FILES): the run gets a
# temporary directory of its own, made in $TMPDIR (else /tmp), and every test
# it starts finds it as its TMPDIR, so that what the tests and the programs
# they run leave there (pytest's and Dask's directories, lintian's files)
# stays in it. The directory can be entered by every account (the tests run
# some programs as unprivileged ones) but written by its owner only. ctest
# removes it after the tests (remove_temporary_directory.cmake, from
# CTestCustom.cmake).
if(NOT DEFINED ENV{PELO_TEST_TMPDIR})
  set(pelo_test_tmp_base "/tmp")
  if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(pelo_test_tmp_base "$ENV{TMPDIR}")
  endif()
  execute_process(COMMAND mktemp -d "${pelo_test_tmp_base}/pelo-tests.XXXXXX"
                  OUTPUT_VARIABLE pelo_test_tmp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE pelo_test_tmp_failed)
  if(pelo_test_tmp_failed OR NOT IS_DIRECTORY "${pelo_test_tmp}")
    message(FATAL_ERROR "cannot make a temporary directory for the tests in ${pelo_test_tmp_base}")
  endif()
  file(CHMOD "${pelo_test_tmp}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(ENV{PELO_TEST_TMPDIR} "${pelo_test_tmp}")
  set(ENV{TMPDIR} "${pelo_test_tmp}")
endif()
