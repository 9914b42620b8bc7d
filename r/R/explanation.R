# How a working (a pelo_explanation) shows itself: as its text at the console,
# as its picture in RStudio's viewer, in a knitted document and in a graphics
# device. R asks the object, as it asks HTML widgets: print(), knit_print()
# and plot() only hand the working's own text and picture to the display.

print.pelo_explanation <- function(x, ...) {
  cat(x$text)
  # In RStudio, or wherever an IDE sets the viewer option, the picture too.
  if (interactive()) show_in_viewer(x, getOption("viewer"))
  invisible(x)
}

format.pelo_explanation <- function(x, ...) x$text

# The working as a page: the picture first, then the text, which says its
# arithmetic again, in a block the reader opens.
explanation_html <- function(x) {
  picture <- sub("^<\\?xml[^>]*>\\s*", "", x$svg)
  text <- gsub("&", "&amp;", x$text, fixed = TRUE)
  text <- gsub("<", "&lt;", text, fixed = TRUE)
  text <- gsub(">", "&gt;", text, fixed = TRUE)
  paste0(picture, "<details><summary>The working as text</summary>\n<pre>", text, "</pre></details>\n")
}

# The page in the viewer: a file of its own in the session's temporary
# directory, as HTML widgets give theirs; nothing when there is no viewer.
show_in_viewer <- function(x, viewer) {
  if (!is.function(viewer)) return(invisible(NULL))
  directory <- tempfile("pelo-explanation")
  dir.create(directory)
  page <- file.path(directory, "index.html")
  writeLines(c("<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>The working</title></head><body>",
               explanation_html(x), "</body></html>"), page, useBytes = TRUE)
  viewer(page)
  invisible(page)
}

# In a knitted document (R Markdown, Quarto): the page, as it stands.
knit_print.pelo_explanation <- function(x, ...) {
  knitr::asis_output(explanation_html(x))
}

# The picture drawn in the current graphics device, rendered by rsvg at twice
# its size so that it stays sharp, filling the device at its own aspect ratio.
plot.pelo_explanation <- function(x, ...) {
  if (!requireNamespace("rsvg", quietly = TRUE)) {
    stop("plot() of a working needs the rsvg package: install.packages(\"rsvg\").", call. = FALSE)
  }
  size <- as.numeric(regmatches(x$svg, regexec("<svg [^>]*width=\"([0-9]+)\" height=\"([0-9]+)\"", x$svg))[[1L]][2:3])
  bitmap <- rsvg::rsvg(charToRaw(enc2utf8(x$svg)), width = 2 * size[[1L]])
  old <- graphics::par(mar = c(0, 0, 0, 0))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, size[[1L]]), ylim = c(0, size[[2L]]), asp = 1, xaxs = "i", yaxs = "i")
  graphics::rasterImage(bitmap, 0, 0, size[[1L]], size[[2L]])
  invisible(x)
}
