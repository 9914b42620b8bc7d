\name{pelo_explain}
\alias{pelo_explain}
\alias{print.pelo_explanation}
\alias{format.pelo_explanation}
\title{The working of one call of YRDIF or DATDIF}
\description{
How the result of one call comes about, step by step: the dates and whether
they are usable, how the basis text was read and which rule decided it, the
order of the dates and the sign, the calendar dates, the day count of the basis
and the final arithmetic. The working is the day-count core's own evaluation,
the code the modules run, traced as it runs, and it is checked bit for bit
against the result of the module itself. Every host of the modules gives the
same JSON document for the same call. Its name is that of the SQL hosts'
function, so that it masks no other package's \code{explain()} (dplyr has one)
and none masks it.
}
\usage{
pelo_explain(fun, date1, date2, basis)

\method{print}{pelo_explanation}(x, ...)
\method{format}{pelo_explanation}(x, ...)
}
\arguments{
\item{fun}{\code{"YRDIF"} or \code{"DATDIF"}, in any case.}
\item{date1, date2}{One date each, as \code{\link{yrdif}} reads dates:
\code{Date}, \code{POSIXct} or \code{POSIXlt}, a date text, or a host day
number marked with \code{\link{host_days}}. \code{NA}, \code{""} and a text
that is not a date (with the warning \code{\link{yrdif}} gives) are the
missing date.}
\item{basis}{One basis text. Left out, \code{YRDIF} is called with two
arguments (the age basis); \code{DATDIF} has no such call, so that is an
error.}
\item{x}{A \code{pelo_explanation}.}
\item{...}{Not used.}
}
\value{
An object of class \code{pelo_explanation}, a list of
\item{result}{the result the working arrives at, \code{NA} when it is missing;}
\item{status}{the module's status, 0 or 120836 when the result is missing;}
\item{steps}{the steps, each a list of \code{step} (its name: \code{"dates"},
\code{"basis"}, \code{"order"}, \code{"calendar"}, \code{"days_30_360"},
\code{"actual_days"}, \code{"age_adjustment"}, \code{"split"} or
\code{"result"}), \code{title}, \code{lines} and \code{facts};}
\item{agrees}{whether the module gave the same bits and status (if not, which
must never happen, a warning says so);}
\item{json}{the working as its JSON document;}
\item{text}{the working as text, which printing shows;}
\item{svg}{the working as an SVG picture: the span on a timeline of its years,
leap years marked, the days counted and the result.}
}
\section{Conditions}{
Errors are of class \code{pelo_error} and a class of their own:
\code{pelo_error_function} for a function \code{pelo_explain} does not know or a
call it does not take (\code{DATDIF} without a basis), \code{pelo_error_size}
for more than one date or basis, and those of \code{\link{yrdif}}.
}
\seealso{\code{\link{yrdif}}, \code{\link{datdif}}}
\examples{
working <- pelo_explain("YRDIF", as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")
working$result
vapply(working$steps, function(step) step$step, "")
working

# The age basis, across two leap years, and its picture.
age <- pelo_explain("YRDIF", "2000-02-29", "2004-03-01")
picture <- tempfile(fileext = ".svg")
writeLines(age$svg, picture, sep = "")
unlink(picture)
}
