\name{yrdif}
\alias{yrdif}
\title{Difference between two dates in years, under a day-count basis}
\description{
The number of years from \code{date1} to \code{date2} under the basis 30/360,
ACT/360, ACT/365, ACT/ACT or AGE, evaluated element by element by the
\code{YRDIF} module, so that each result has the module's exact bits.
}
\usage{
yrdif(date1, date2, basis, threads = NULL)
}
\arguments{
\item{date1, date2}{Dates: \code{Date} vectors (stored as double or integer,
as data.table's \code{IDate}), \code{POSIXct} or \code{POSIXlt} vectors,
character vectors of date texts (\code{"yyyy-mm-dd"}, \code{"yyyyy-mm-dd"} from
the year 10000, either with a time of day such as \code{"2019-01-15 13:45:30"};
blanks around them ignored) or factors of them (read as their labels), or host
day numbers marked with \code{\link{host_days}} (0 is
1960-01-01 and a fraction is a time of day). A plain number is an error, not a
date: R counts days from 1970-01-01 and the host from 1960-01-01, and
\code{ifelse()} and \code{c()} drop the class that would tell them apart; make
R's day counts dates with \code{as.Date(x, origin = "1970-01-01")}. The bare
\code{NA} (a logical vector of \code{NA} only) is missing dates.}
\item{basis}{A character vector of basis texts, or a factor of them, one for
all elements or one per element, read by the module (\code{"30/360"},
\code{"ACT/360"}, \code{"act/365"}, \code{"Actual"}, \code{"AGE"}, ...; case and
surrounding blanks do not matter). \code{NA} (also the bare logical \code{NA})
is a missing basis. Left out, the function is called with two arguments: the
age basis. \code{NULL} is an error (a misspelt data frame column is
\code{NULL}), not the age basis.}
\item{threads}{At most this many threads share the elements, from 1 to 256;
\code{NULL} (the default) or \code{-1}: every core this process may use, as in
the Python package. The results are the same for every count; interrupts are
looked at from R's own thread between blocks of elements.}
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

A date text that is not a date gives \code{NA}, as \code{as.Date()} gives
\code{NA} for a text it cannot read, and so does a date outside the usable
range, 1582-01-01 to 20000-12-26, as does a basis text that names no basis:
each of the three gives one warning for the call, as R warns of \code{NA}s
introduced by coercion, which says how many there are and shows the first
three (the element, its value and, for a text, what is wrong with it). The
module is asked: a text names no basis when it gives the missing value on two
dates that every basis counts between. \code{NA} dates, the empty text
\code{""} (an empty field of a file; blanks only too) and a missing basis
give \code{NA} with no warning.

The elements are evaluated by the host layer's column evaluation, which gives
each the module's bits without calling it, each basis text recognised once;
with \code{options(pelo.through_modules = TRUE)} every element is a call of the
module instead (the same results), for checking and for benchmarks.
}
\section{Conditions}{
Every condition says which call it comes from, and has classes that
\code{tryCatch()} and \code{withCallingHandlers()} can select. Errors are of
class \code{pelo_error} and one of \code{pelo_error_date} (a date argument of
a type that holds no dates, such as a plain number), \code{pelo_error_basis}
(a basis that is not text, \code{NULL}), \code{pelo_error_size} (sizes or
\code{dim}s that do not recycle) and \code{pelo_error_threads} (a number of
threads out of its bounds). Warnings are of class
\code{pelo_warning_missing} (and \code{pelo_warning}) and one of
\code{pelo_warning_date_text} (texts that are not dates),
\code{pelo_warning_date_range} (dates outside the usable range; both also
\code{pelo_warning_date}) and \code{pelo_warning_basis} (texts that name no
basis).
}
\value{
A double vector of the common length: \code{NA} where an argument is
\code{NA}, a date lies outside 1582-01-01 to 20000-12-26, or the basis text
names no basis. As for \code{date1 - date2} in base R, a \code{date1} or else
\code{date2} of the result's length that is an array gives the result its
\code{dim}, with the \code{dimnames} of the first of them that has any (two
such arrays of different \code{dim} are an error); otherwise the result has the
names of \code{date1}, or else of \code{date2}, when that argument has the
result's length.
}
\seealso{\code{\link{datdif}}, \code{\link{host_days}}, \code{\link{pelo}}}
\examples{
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"), "ACT/360")
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"),
      c("30/360", "ACT/365", "ACT/ACT", "AGE", NA))

# The age basis, with the basis left out: 4 years and a day from a 29 February.
yrdif(as.Date("2000-02-29"), as.Date(c("2004-02-28", "2004-03-01")))

# Named dates, texts and date-times in their own time zone.
births <- c(ann = "1990-06-15", bob = "2000-02-29")
yrdif(births, "2020-06-15")
yrdif(as.POSIXct("2020-07-19 23:30", tz = "America/New_York"),
      as.Date("2021-07-19"), "ACT/365")

# A text that names no basis: NA, with a warning.
yrdif(as.Date("2019-01-15"), as.Date("2020-07-20"), c("ACT/360", "ACT/36S"))

# A matrix of dates gives a matrix.
starts <- as.Date(c("2019-01-15", "2000-02-29", "2021-03-31", "1990-06-15"))
dim(starts) <- c(2, 2)
yrdif(starts, as.Date("2020-07-20"), "ACT/ACT")
}
