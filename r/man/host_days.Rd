\name{host_days}
\alias{host_days}
\alias{day_numbers}
\title{Host day numbers: dates counted from 1 January 1960}
\description{
The host's date value is a day number where 0 is 1960-01-01 and a fraction is
a time of day. \code{yrdif} and \code{datdif} take plain numbers as no dates
(R's own day counts start from 1970-01-01), so day numbers of the host are
passed marked by \code{host_days}. \code{day_numbers} gives the host day
numbers of dates, as the functions see them.
}
\usage{
host_days(x)
day_numbers(dates)
}
\arguments{
\item{x}{A double or integer vector of host day numbers, or the bare
\code{NA} (a logical vector of \code{NA} only), for missing dates.}
\item{dates}{Dates, in any form \code{\link{yrdif}} takes.}
}
\details{
\code{host_days} changes no value: it gives \code{x} the class
\code{"pelo_host_days"}, keeping its names and \code{dim}. Subsetting with
\code{[} and \code{[[} and a data frame keep the class; \code{c()},
\code{ifelse()} and arithmetic that drops attributes do not, and the numbers
are then refused again as dates.

\code{day_numbers} converts dates as \code{yrdif} and \code{datdif} do: a
\code{POSIXct} in its own time zone, its local date and time of day giving the
fraction; a \code{Date} with its days moved by the ten years from 1960 to 1970.
}
\value{
\code{host_days}: \code{x}, marked. \code{day_numbers}: a double vector with
the names, or the \code{dim} and \code{dimnames}, of \code{dates}, \code{NA}
where a date is missing.
}
\seealso{\code{\link{yrdif}}, \code{\link{datdif}}, \code{\link{pelo}}}
\examples{
# Day 21564 is 2019-01-15; 21564.75 is 18:00 that day.
host_days(c(21564, 21564.75))
datdif(host_days(21564), as.Date("2020-07-20"), "30/360")
day_numbers(as.Date(c("1960-01-01", "2019-01-15", NA)))
day_numbers(as.POSIXct("2019-01-15 18:00", tz = "UTC"))

# Day counts as R stores them, from 1970-01-01, are made dates instead.
datdif(as.Date(17911, origin = "1970-01-01"), as.Date("2020-07-20"), "30/360")
}
