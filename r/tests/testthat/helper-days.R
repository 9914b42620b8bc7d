# The host's day numbers through R's own calendar: day 0 is 1960-01-01, and R
# counts the days of a Date from another day, so the tests take the host's
# day 0 from R rather than write down the distance.
host_day_0 <- as.Date("1960-01-01")

# The host day number of a date text.
host_day_number <- function(text) as.numeric(as.Date(text) - host_day_0)
