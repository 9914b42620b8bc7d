# Runs the package's testthat tests (the directory given) against the
# installed package, failing on any failure.
#   Rscript run_tests.R TESTTHAT_DIR
testthat::test_dir(commandArgs(trailingOnly = TRUE)[1], package = "pelo", load_package = "installed",
                   reporter = "summary", stop_on_failure = TRUE)
