\name{pelo-package}
\alias{pelo-package}
\alias{pelo}
\docType{package}
\title{pelo: year and day differences under day-count bases}
\description{
The project's two function modules over R's vectors: \code{\link{yrdif}} (the
\code{YRDIF} module) gives the difference between two dates in years,
\code{\link{datdif}} (the \code{DATDIF} module) in days. The package compiles
the module files from their sources when it is installed and binds them once
per session; every result is the one a call of the module gives, bit for
bit, as in the project's command line, SQL and Python hosts.
}
\section{Functions}{
\describe{
\item{\code{yrdif(date1, date2, basis)}}{Years under 30/360, ACT/360,
ACT/365, ACT/ACT or AGE; with \code{basis} left out, the age basis.}
\item{\code{datdif(date1, date2, basis)}}{Days under 30/360 or an actual
count; the basis is needed.}
\item{\code{host_days(x)}}{Marks numbers as host day numbers, so that they
are taken as dates.}
\item{\code{day_numbers(dates)}}{The host day numbers of dates, as the
functions see them.}
}
The arguments recycle as in the tidyverse (length one goes with any length,
other lengths must be equal), and the result keeps the names, or the
\code{dim} and \code{dimnames}, that \code{date1 - date2} would have. They work
inside data.table's \code{:=} and dplyr's \code{mutate()}.
}
\section{Dates}{
A date is a \code{Date} (stored as double or integer, as data.table's
\code{IDate}), a \code{POSIXct} or \code{POSIXlt} read in its own time zone (its
local date and time of day), a date text or a factor of such texts, or a host
day number marked with \code{host_days()}. A date text is read as the
project's fnhost reads one: \code{"yyyy-mm-dd"} (\code{"yyyyy-mm-dd"} from the
year 10000), either with a time of day as \code{write.csv()} writes a
\code{POSIXct} (\code{"2019-01-15 13:45:30"}, fractions of a second and the
\code{T} form too), blanks around it ignored. The host
counts days from 1960-01-01 (day 0), a fraction being a time of day. Plain
numbers are refused, since R counts days from 1970-01-01 and \code{ifelse()}
drops the class of dates: \code{as.Date(x, origin = "1970-01-01")} makes dates
of R's day counts. Dates are usable from 1582-01-01 to 20000-12-26 in the
proleptic Gregorian calendar.
}
\section{Bases}{
A basis is a text read by the module, one for all elements or one per
element, such as \code{"30/360"}, \code{"ACT/360"}, \code{"ACT/365"},
\code{"ACT/ACT"} (also \code{"Actual"}) and, for \code{yrdif} only,
\code{"AGE"}; case and surrounding blanks do not matter. \code{datdif} counts
30/360 days under \code{"30/360"} and the actual days under the others.
}
\section{Missing values}{
A result is \code{NA} where a date or the basis is \code{NA} (the empty text
\code{""} is a missing date), a date text is not a date (as \code{as.Date()}
gives \code{NA}), a date lies outside the usable range, or the basis text names
no basis: where the module gives its missing value. Texts that are not dates,
dates outside the usable range and texts that name no basis each give one
warning per call, of class \code{pelo_warning_missing}, saying how many there
are and showing the first three; errors are of class \code{pelo_error}
(\code{\link{yrdif}} lists the classes).
}
\section{User's guide}{
The project's user's guide, \file{docs/guide.md} in its sources and installed
with the project as \file{share/doc/pelo/guide.md} under the install prefix,
works through every basis with examples and tells how a basis text is
recognised, how reversed dates, leap days and missing results come out, and
how the conventions compare with same-named ones elsewhere; its section on R
covers this package.
}
\seealso{\code{\link{yrdif}}, \code{\link{datdif}}, \code{\link{host_days}}, \code{\link{pelo_explain}}}
\examples{
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"))
datdif("2019-01-15", "2020-07-20", c("30/360", "ACT/ACT"))
}
\keyword{package}
