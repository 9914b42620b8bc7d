# The date arguments as the native routine takes them: a kind (0 host day
# numbers, 1 Date, 2 POSIXct, 3 ISO texts), the values (never copied for
# numbers, Date and IDate), and for POSIXct the offset of each moment's wall
# clock in its own time zone from UTC, in whole seconds. Errors name the
# argument, not the internal call they come from.
date_argument <- function(x, name) {
  if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
  if (inherits(x, "POSIXct") && (is.double(x) || is.integer(x))) return(list(2L, x, wall_clock_offsets(x)))
  if (inherits(x, "Date") && (is.double(x) || is.integer(x))) return(list(1L, x, NULL))
  if (!is.object(x)) {
    if (is.character(x)) return(list(3L, x, NULL))
    if (is.double(x) || is.integer(x)) return(list(0L, x, NULL))
    # A logical vector of NA only: the bare NA of R code, missing dates.
    if (is.logical(x) && all(is.na(x))) return(list(0L, as.double(x), NULL))
  }
  stop(sprintf("`%s` must be a Date, POSIXct, character or numeric vector, not %s.", name, describe_type(x)),
       call. = FALSE)
}

describe_type <- function(x) {
  if (is.object(x)) sprintf("an object of class <%s>", paste(class(x), collapse = "/"))
  else sprintf("a %s vector", typeof(x))
}

# The offset from UTC of the wall clock of each moment in the vector's own time
# zone (its "tzone" attribute; none or "" is the session's zone, as R prints
# it), in whole seconds: the local date and time of the moment, less the moment.
wall_clock_offsets <- function(x) {
  zone <- attr(x, "tzone")[1L]
  if (is.null(zone) || is.na(zone)) zone <- ""
  if (zone %in% c("UTC", "GMT", "Etc/UTC", "Etc/GMT")) return(NULL)
  local <- as.POSIXlt(x, tz = zone)
  offsets <- local$gmtoff
  if (is.null(offsets)) offsets <- rep(NA_real_, length(x))
  offsets <- as.double(offsets)
  unknown <- is.na(offsets) & is.finite(unclass(x))
  if (any(unknown)) {
    wall <- unclass(as.Date(local)) * 86400 + local$hour * 3600 + local$min * 60 + floor(local$sec)
    offsets[unknown] <- (wall - floor(unclass(x)))[unknown]
  }
  offsets
}

# The common size of the arguments, recycled as the tidyverse recycles: size 1
# goes with any size, other sizes must be equal.
common_size <- function(sizes) {
  size <- 1
  from <- NULL
  for (name in names(sizes)) {
    n <- sizes[[name]]
    if (n == 1 || n == size) next
    if (size != 1) {
      stop(sprintf("Can't recycle `%s` (size %.0f) to match `%s` (size %.0f).", from, size, name, n), call. = FALSE)
    }
    size <- n
    from <- name
  }
  size
}

evaluate <- function(which, date1, date2, basis) {
  first <- date_argument(date1, "date1")
  second <- date_argument(date2, "date2")
  if (is.factor(basis)) basis <- as.character(basis)
  if (!is.null(basis) && !is.character(basis)) {
    stop(sprintf("`basis` must be a character vector or NULL, not %s.", describe_type(basis)), call. = FALSE)
  }
  size <- length(first[[2L]])
  # The usual call, two dates of one size and one basis or one per element,
  # needs no more; any other goes through the rule of recycling.
  if (length(second[[2L]]) != size || (!is.null(basis) && length(basis) != 1L && length(basis) != size)) {
    sizes <- c(date1 = size, date2 = length(second[[2L]]))
    if (!is.null(basis)) sizes <- c(sizes, basis = length(basis))
    size <- common_size(sizes)
  }
  result <- .Call(C_evaluate, which, size, first[[1L]], first[[2L]], first[[3L]], second[[1L]], second[[2L]],
                  second[[3L]], basis)
  # Named as base arithmetic names date1 - date2: by the first date argument
  # of the result's size that has names.
  if (!is.null(names(date1)) && length(date1) == size) {
    names(result) <- names(date1)
  } else if (!is.null(names(date2)) && length(date2) == size) {
    names(result) <- names(date2)
  }
  result
}

yrdif <- function(date1, date2, basis = NULL) evaluate(0L, date1, date2, basis)

datdif <- function(date1, date2, basis) evaluate(1L, date1, date2, basis)
