\name{datdif}
\alias{datdif}
\title{Difference between two dates in days, under a day-count basis}
\description{
The number of days from \code{date1} to \code{date2} under 30/360 or an actual
count, evaluated element by element by the \code{DATDIF} module, so that each
result has the module's exact bits.
}
\usage{
datdif(date1, date2, basis, threads = NULL)
}
\arguments{
\item{date1, date2}{Dates, as for \code{\link{yrdif}}: \code{Date} (double or
integer, as \code{IDate}), \code{POSIXct} or \code{POSIXlt} read in their own
time zone, date texts (with or without a time of day) or factors of them, or host day numbers marked with
\code{\link{host_days}} (0 is 1960-01-01). A plain number is an error, not a
date.}
\item{basis}{A character vector of basis texts, or a factor of them, one for
all elements or one per element: \code{"30/360"} counts 30/360 days,
\code{"ACT/ACT"}, \code{"ACT/360"}, \code{"ACT/365"} and \code{"Actual"} the
actual days. \code{NA} (also the bare logical \code{NA}) is a missing basis.
There is no age basis and no default: a basis left out or \code{NULL} (as a
misspelt data frame column gives it) is an error.}
\item{threads}{At most this many threads share the elements, from 1 to 256;
\code{NULL} (the default) or \code{-1}: every core this process may use, as in
the Python package. The results are the same for every count; interrupts are
looked at from R's own thread between blocks of elements.}
}
\details{
The count always runs from the earlier date to the later and then takes the
sign, so reversing the dates negates the result exactly. Recycling, \code{NA},
the warnings (texts that are not dates, dates outside the usable range, texts
that name no basis), the classes of the conditions, names and arrays are as
for \code{\link{yrdif}}.
}
\value{
A double vector of whole numbers of days, \code{NA} where an argument is
\code{NA}, a date lies outside the usable range, or the basis text names no
basis (\code{"AGE"} included), with the names or the \code{dim} and
\code{dimnames} of \code{date1} or \code{date2} as for \code{\link{yrdif}}.
}
\seealso{\code{\link{yrdif}}, \code{\link{host_days}}, \code{\link{pelo}}}
\examples{
datdif(as.Date("2019-01-15"), as.Date("2020-07-20"), c("30/360", "ACT/ACT", NA))
datdif(as.Date("2021-03-31"), as.Date("2021-02-28"), "30/360")

# One basis per element, dates as texts and as IDate-like integer Dates.
datdif("2020-01-31", c("2020-02-29", "2020-03-31"), c("30/360", "Actual"))
datdif(structure(18291L, class = "Date"), as.Date("2020-03-01"), "ACT/365")

# AGE is no basis of DATDIF: NA, with a warning.
datdif(as.Date("2019-01-15"), as.Date("2020-07-20"), "AGE")
}
