library(testthat)
library(pelo)

test_check("pelo")
