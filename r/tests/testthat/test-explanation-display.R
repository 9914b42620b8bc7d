# How a working shows itself: the picture in a knitted document (then the
# text in a block that opens), in the viewer, and drawn in a graphics device;
# the text at the console. Every host's heading shows a moment as its date and
# time of day.

working_of <- pelo::pelo_explain

test_that("a knitted document shows the picture, then the text in a block that opens", {
  skip_if_not_installed("knitr")
  working <- working_of("YRDIF", as.Date("2000-02-29"), as.Date("2004-03-01"))
  document <- knitr::knit(text = c("```{r, echo = FALSE}", "working", "```"), quiet = TRUE,
                          envir = environment())
  page <- paste(document, collapse = "\n")
  expect_match(page, "^\\s*<svg xmlns=\"http://www.w3.org/2000/svg\"")
  expect_false(grepl("<?xml", page, fixed = TRUE))
  expect_match(page, "</svg>\n<details><summary>The working as text</summary>\n<pre>YRDIF(2000-02-29, 2004-03-01) in module",
               fixed = TRUE)
  # The text is escaped for the page.
  quoted <- knitr::knit_print(working_of("YRDIF", as.Date("2000-02-29"), as.Date("2004-03-01"), "<A&B>"))
  expect_match(quoted, "<pre>YRDIF(2000-02-29, 2004-03-01, \"&lt;A&amp;B&gt;\")", fixed = TRUE)
})

test_that("the viewer is given the page as a file", {
  working <- working_of("DATDIF", as.Date("2021-03-31"), as.Date("2021-02-28"), "30/360")
  shown <- NULL
  page <- pelo:::show_in_viewer(working, function(url, ...) shown <<- url)
  expect_identical(shown, page)
  html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  expect_match(html, "<body>\n<svg ", fixed = TRUE)
  expect_match(html, "<details><summary>The working as text</summary>", fixed = TRUE)
  expect_null(pelo:::show_in_viewer(working, NULL))
  # Printing outside an interactive session shows the text alone.
  expect_output(print(working), "^DATDIF\\(2021-03-31, 2021-02-28, \"30/360\"\\) in module pelocrim")
})

test_that("plot() draws the picture in the graphics device", {
  skip_if_not_installed("rsvg")
  working <- working_of("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/ACT")
  blank <- tempfile(fileext = ".png")
  drawn <- tempfile(fileext = ".png")
  on.exit(unlink(c(blank, drawn)))
  grDevices::png(blank, width = 960, height = 480)
  graphics::plot.new()
  grDevices::dev.off()
  grDevices::png(drawn, width = 960, height = 480)
  expect_identical(plot(working), working)
  grDevices::dev.off()
  # The picture's colours and text make a file many times the blank one's.
  expect_gt(file.size(drawn), 10 * file.size(blank))
})

test_that("the heading shows a moment as its date and time of day", {
  evening <- working_of("YRDIF", as.POSIXct("2021-03-31 23:00", tz = "UTC"), as.Date("2021-04-30"), "ACT/365")
  expect_match(evening$text, "^YRDIF\\(2021-03-31 23:00, 2021-04-30, \"ACT/365\"\\) in module")
  expect_match(evening$svg, "<title>YRDIF(2021-03-31 23:00, 2021-04-30, &quot;ACT/365&quot;)</title>", fixed = TRUE)
  # A basis in UTF-8 is shown as that text.
  accented <- working_of("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360 \u00e9")
  expect_match(accented$text, "text given: \"ACT/360 \u00e9\" (10 bytes)", fixed = TRUE)
})
