\name{yrdif}
\alias{yrdif}
\title{Difference between two dates in years, under a day-count basis}
\description{
The number of years from \code{date1} to \code{date2} under the basis 30/360,
ACT/360, ACT/365, ACT/ACT or AGE, evaluated element by element by the
\code{YRDIF} module, so that each result has the module's exact bits.
}
\usage{
yrdif(date1, date2, basis = NULL)
}
\arguments{
\item{date1, date2}{Dates: \code{Date} vectors (stored as double or integer,
as data.table's \code{IDate}), \code{POSIXct} or \code{POSIXlt} vectors,
character vectors of ISO dates (\code{"yyyy-mm-dd"}), or plain numbers, which
are host day numbers: 0 is 1960-01-01 and a fraction is a time of day.}
\item{basis}{A character vector of basis texts, one for all elements or one
per element, read by the module (\code{"30/360"}, \code{"ACT/360"},
\code{"act/365"}, \code{"Actual"}, \code{"AGE"}, ...; case and surrounding
blanks do not matter). \code{NULL}, the default, gives the age basis through
the function's two-argument form.}
}
\details{
The arguments are recycled as in the tidyverse: an argument of length one goes
with any length, other lengths must be equal, and anything else is an error
that names the arguments and their sizes. A date-time is read in its own time
zone (its \code{tzone} attribute; none is the session's zone): its local date
and time of day become the host's date value, the greatest double not after
the moment, so the day the function sees is the moment's local day.

Under 30/360, ACT/360 and ACT/365 the count runs from \code{date1} to
\code{date2} as given; under ACT/ACT and AGE the dates are put in order and the
sign applied afterwards. AGE counts completed years plus the days of the part
year over 365, a 29 February counting as 28 February.
}
\value{
A double vector of the common length: \code{NA} where an argument is
\code{NA}, a date lies outside 1582-01-01 to 20000-12-26, or the basis text
names no basis. It has the names of \code{date1}, or else of \code{date2},
when that argument has the result's length.
}
\seealso{\code{\link{datdif}}}
\examples{
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"),
      c("30/360", "ACT/365", "ACT/ACT", "AGE", "XYZ"))

# The age basis by default: 4 years and a day from a 29 February.
yrdif(as.Date("2000-02-29"), as.Date(c("2004-02-28", "2004-03-01")))

# Named dates, texts and date-times in their own time zone.
births <- c(ann = "1990-06-15", bob = "2000-02-29")
yrdif(births, "2020-06-15")
yrdif(as.POSIXct("2020-07-19 23:30", tz = "America/New_York"),
      as.Date("2021-07-19"), "ACT/365")
}
