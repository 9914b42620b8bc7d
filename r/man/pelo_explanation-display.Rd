\name{pelo_explanation-display}
\alias{pelo_explanation-display}
\alias{plot.pelo_explanation}
\alias{knit_print.pelo_explanation}
\title{Showing the working of a call: its picture in documents, viewers and plots}
\description{
A \code{pelo_explanation} shows itself as its text at the console
(\code{print}), and as its picture wherever a picture can be shown: a knitted
R Markdown or Quarto document shows the picture, then the text in a block the
reader opens; in RStudio (or wherever the \code{viewer} option is set),
printing the working in an interactive session also shows that page in the
viewer, as HTML widgets do; and \code{plot} draws the picture in the current
graphics device, rendered by the \pkg{rsvg} package.
}
\usage{
\method{plot}{pelo_explanation}(x, ...)
\method{knit_print}{pelo_explanation}(x, ...)
}
\arguments{
\item{x}{A \code{pelo_explanation}, the working of one call.}
\item{...}{Not used.}
}
\value{
\code{plot} returns \code{x}, invisibly; \code{knit_print} the page of the
picture and the text, for the document as it stands.
}
\seealso{\code{\link{pelo_explain}}}
\examples{
working <- pelo_explain("YRDIF", "2000-02-29", "2004-03-01")
if (requireNamespace("rsvg", quietly = TRUE)) {
  picture <- tempfile(fileext = ".png")
  grDevices::png(picture, width = 960, height = 480)
  plot(working)
  grDevices::dev.off()
  unlink(picture)
}
}
