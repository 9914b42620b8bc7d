# The package's conditions, classed so that tryCatch() and
# withCallingHandlers() can select them, as rlang's abort(class = ) makes
# them: errors of class `class`, then "pelo_error" and "error"; warnings of
# the classes given, then "pelo_warning" and "warning". Each carries the call
# of the package's function the user made (yrdif(), datdif(), ...), which R
# shows as "Error in yrdif(...) :", so that it says where it comes from.
pelo_abort <- function(message, class, call) {
  stop(structure(class = c(class, "pelo_error", "error", "condition"), list(message = message, call = call)))
}

pelo_warn <- function(message, class, call) {
  warning(structure(class = c(class, "pelo_warning", "warning", "condition"), list(message = message, call = call)))
}

# The date arguments as the native routine takes them: a kind (0 host day
# numbers, 1 Date, 2 POSIXct, 3 ISO texts), the values (never copied for
# host_days, Date and IDate), and for POSIXct the offset of each moment's wall
# clock in its own time zone from UTC, in whole seconds. Errors name the
# argument and carry `call`, the user's call.
date_argument <- function(x, name, call = NULL) {
  if (is.object(x)) {
    # One look at the class: where each class the package knows stands in it.
    kind <- inherits(x, c("Date", "POSIXct", "POSIXlt", "pelo_host_days", "factor"), which = TRUE)
    number <- is.double(x) || is.integer(x)
    if (kind[[1L]] && number) return(list(1L, x, NULL))
    if (kind[[2L]] && number) return(list(2L, x, wall_clock_offsets(x)))
    if (kind[[3L]]) {
      x <- as.POSIXct(x)
      return(list(2L, x, wall_clock_offsets(x)))
    }
    if (kind[[4L]] && number) return(list(0L, x, NULL))
    # A factor of date texts stands for its labels.
    if (kind[[5L]]) return(list(3L, as.character(x), NULL))
  } else {
    if (is.character(x)) return(list(3L, x, NULL))
    # A logical vector of NA only: the bare NA of R code, missing dates.
    if (is.logical(x) && all(is.na(x))) return(list(0L, as.double(x), NULL))
    # A number is no date: R counts its days from 1970-01-01, the host from
    # 1960-01-01, and ifelse() and c() drop the class that would say which.
    if (is.double(x) || is.integer(x)) {
      pelo_abort(sprintf(paste0("`%s` must be a Date, POSIXct, character or host_days() vector, not %s.\n",
                                "i For R's day counts (from 1970-01-01), use `as.Date(x, origin = \"1970-01-01\")`.\n",
                                "i For the host's day numbers (0 is 1960-01-01), use `host_days(x)`."),
                         name, describe_type(x)), "pelo_error_date", call)
    }
  }
  pelo_abort(sprintf("`%s` must be a Date, POSIXct, character or host_days() vector, not %s.", name, describe_type(x)),
             "pelo_error_date", call)
}

describe_type <- function(x) {
  if (is.object(x)) sprintf("an object of class <%s>", paste(class(x), collapse = "/"))
  else sprintf("%s %s vector", if (typeof(x) %in% c("integer", "expression")) "an" else "a", typeof(x))
}

# The basis texts: a character vector, a factor read as its labels, or the
# bare NA of R code (a logical vector of NA only), which is missing bases.
# NULL is refused: it is what a misspelt column gives, and for YRDIF the age
# basis is asked for by leaving the argument out.
basis_argument <- function(basis, which, call = NULL) {
  if (is.character(basis)) return(basis)
  if (is.null(basis)) {
    hint <- if (which == 0L) "i For the age basis, leave `basis` out: `yrdif(date1, date2)`."
            else "i DATDIF needs a basis, such as \"30/360\" or \"ACT/ACT\"."
    pelo_abort(paste0("`basis` must be a character vector, not NULL.\n", hint), "pelo_error_basis", call)
  }
  if (is.factor(basis)) return(as.character(basis))
  if (!is.object(basis) && is.logical(basis) && all(is.na(basis))) return(as.character(basis))
  pelo_abort(sprintf("`basis` must be a character vector, not %s.", describe_type(basis)), "pelo_error_basis", call)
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
common_size <- function(sizes, call = NULL) {
  size <- 1
  from <- NULL
  for (name in names(sizes)) {
    n <- sizes[[name]]
    if (n == 1 || n == size) next
    if (size != 1) {
      pelo_abort(sprintf("Can't recycle `%s` (size %.0f) to match `%s` (size %.0f).", from, size, name, n),
                 "pelo_error_size", call)
    }
    size <- n
    from <- name
  }
  size
}

# The names, or the dim and dimnames, of a result of `size` elements as base
# arithmetic gives them to date1 - date2 (their sizes n1 and n2): an argument
# of the result's size that is an array gives its dim (two such arrays must
# have the same), and the dimnames are the first array's, else the second's;
# without one, the names are date1's, else date2's, when that argument has the
# result's size. Attributes are read with attr(), which dispatches on no
# class (a POSIXlt, a list, keeps its names elsewhere).
shaped <- function(result, date1, date2, n1, n2, size, call = NULL) {
  dim1 <- if (n1 == size) attr(date1, "dim")
  dim2 <- if (n2 == size) attr(date2, "dim")
  if (is.null(dim1) && is.null(dim2)) {
    names1 <- if (n1 == size) { if (is.list(date1)) names(date1) else attr(date1, "names") }
    if (!is.null(names1)) {
      names(result) <- names1
    } else if (n2 == size) {
      names(result) <- if (is.list(date2)) names(date2) else attr(date2, "names")
    }
    return(result)
  }
  if (!is.null(dim1) && !is.null(dim2) && !identical(as.integer(dim1), as.integer(dim2))) {
    pelo_abort(sprintf("Can't combine `date1` (dim %s) with `date2` (dim %s): non-conformable arrays.",
                       paste(dim1, collapse = " x "), paste(dim2, collapse = " x ")), "pelo_error_size", call)
  }
  dim(result) <- if (!is.null(dim1)) dim1 else dim2
  dimnames(result) <- if (!is.null(dim1) && !is.null(attr(date1, "dimnames"))) attr(date1, "dimnames")
                      else if (!is.null(dim2)) attr(date2, "dimnames")
  result
}

# Texts shown in a warning: quoted, escaped as R prints strings, shortened.
shown_texts <- function(texts) {
  shown <- encodeString(texts)
  long <- nchar(shown) > 40L
  shown[long] <- paste0(substr(shown[long], 1L, 37L), "...")
  paste0("\"", shown, "\"")
}

# The first few of `total` items listed for a warning: "a", "a and b",
# "a, b and c", "a, b, c and 2 others", joined by `separator` (", ", or "; "
# for items that hold commas).
listed <- function(shown, total, separator = ", ") {
  others <- total - length(shown)
  if (others > 0L) {
    return(sprintf("%s and %.0f other%s", paste(shown, collapse = separator), others, if (others == 1) "" else "s"))
  }
  if (length(shown) == 1L) return(shown)
  paste(paste(shown[-length(shown)], collapse = separator), "and", shown[length(shown)])
}

# One warning for the results made missing by basis texts that name no basis
# (`unknown` marks them), as R warns of NAs introduced by coercion: how many,
# and the first few of the texts, quoted and shortened.
warn_unknown_bases <- function(basis, unknown, call = NULL) {
  count <- sum(unknown)
  texts <- unique(if (length(basis) == 1L) basis else basis[unknown])
  shown <- shown_texts(texts[seq_len(min(3L, length(texts)))])
  pelo_warn(sprintf("%.0f %s NA because %s basis names no basis: %s.", count,
                    if (count == 1) "element is" else "elements are", if (count == 1) "its" else "their",
                    listed(shown, length(texts))),
            c("pelo_warning_basis", "pelo_warning_missing"), call)
}

# The usable dates, as the warning of dates outside them says.
USABLE_RANGE <- "1582-01-01 to 20000-12-26"

# One warning for each kind of fault of the dates the native routine noted
# (`faults`: NULL, or list(unreadable, outside), each NULL or list(count,
# names, indices, reasons) of the first few): texts that are not dates, read
# as missing dates, and dates outside the usable range; each gives NA, as
# as.Date() gives NA for a text it cannot read. `dates` holds the arguments
# by name, to show the values.
warn_date_faults <- function(faults, dates, call = NULL) {
  if (is.null(faults)) return(invisible())
  for (kind in 1:2) {
    fault <- faults[[kind]]
    if (is.null(fault)) next
    count <- fault[[1L]]
    order <- order(fault[[3L]], match(fault[[2L]], names(dates)))[seq_len(min(3L, length(fault[[3L]])))]
    # A reason given in full once; after that, its words before the colon.
    reasons <- fault[[4L]][order]
    again <- duplicated(reasons)
    reasons[again] <- sub(":.*", "", reasons[again])
    items <- vapply(seq_along(order), function(i) {
      k <- order[[i]]
      name <- fault[[2L]][[k]]
      index <- fault[[3L]][[k]]
      x <- dates[[name]]
      value <- if (is.character(x) || is.factor(x)) shown_texts(as.character(x[[index]])) else format(x[index])
      if (kind == 1L) sprintf("`%s[%.0f]` %s %s", name, index, value, reasons[[i]])
      else sprintf("`%s[%.0f]` %s", name, index, value)
    }, "")
    one <- count == 1
    if (kind == 1L) {
      pelo_warn(sprintf("%.0f date %s, so %s NA: %s.", count,
                        if (one) "text is not a date" else "texts are not dates",
                        if (one) "its result is" else "their results are", listed(items, count, "; ")),
                c("pelo_warning_date_text", "pelo_warning_date", "pelo_warning_missing"), call)
    } else {
      pelo_warn(sprintf("%.0f %s outside the usable range (%s), so %s NA: %s.", count,
                        if (one) "date is" else "dates are", USABLE_RANGE,
                        if (one) "its result is" else "their results are", listed(items, count)),
                c("pelo_warning_date_range", "pelo_warning_date", "pelo_warning_missing"), call)
    }
  }
}

# The number of threads: NULL and -1 mean every core this process may use, as
# in the Python package; otherwise a whole number from 1 to 256.
threads_argument <- function(threads, call = NULL) {
  if (is.null(threads)) return(-1L)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads != trunc(threads)) {
    pelo_abort("`threads` must be a whole number from 1 to 256, or -1 for every core.", "pelo_error_threads", call)
  }
  if (threads == -1) return(-1L)
  if (threads < 1 || threads > 256) {
    pelo_abort(sprintf("`threads` must be from 1 to 256, or -1 for every core, not %s.", format(threads)),
               "pelo_error_threads", call)
  }
  as.integer(threads)
}

evaluate <- function(which, date1, date2, basis, has_basis, call, threads = NULL) {
  threads <- threads_argument(threads, call)
  first <- date_argument(date1, "date1", call)
  second <- date_argument(date2, "date2", call)
  basis <- if (has_basis) basis_argument(basis, which, call)
  n1 <- length(first[[2L]])
  n2 <- length(second[[2L]])
  size <- n1
  # The usual call, two dates of one size and one basis or one per element,
  # needs no more; any other goes through the rule of recycling.
  if (n2 != size || (has_basis && length(basis) != 1L && length(basis) != size)) {
    sizes <- c(date1 = n1, date2 = n2)
    if (has_basis) sizes <- c(sizes, basis = length(basis))
    size <- common_size(sizes, call)
  }
  out <- .Call(C_evaluate, which, size, first[[1L]], first[[2L]], first[[3L]], second[[1L]], second[[2L]],
               second[[3L]], basis, threads)
  result <- shaped(out[[1L]], date1, date2, n1, n2, size, call)
  if (!is.null(out[[3L]])) warn_date_faults(out[[3L]], list(date1 = first[[2L]], date2 = second[[2L]]), call)
  if (!is.null(out[[2L]])) warn_unknown_bases(basis, out[[2L]], call)
  result
}

yrdif <- function(date1, date2, basis, threads = NULL) {
  evaluate(0L, date1, date2, if (!missing(basis)) basis, !missing(basis), sys.call(), threads)
}

# R matches the arguments to these formals by name and says in its own words,
# as for every R function, what does not fit: datdif() with `basis` left out
# gives 'argument "basis" is missing, with no default' where the basis is
# read, an argument too many 'unused argument'. The host layer's words for a
# count of arguments ("DATDIF takes 3 arguments, not 2") are for hosts whose
# calls count them (fnhost, SQL).
datdif <- function(date1, date2, basis, threads = NULL) evaluate(1L, date1, date2, basis, TRUE, sys.call(), threads)

# Host day numbers, marked as such: plain numbers are refused as dates (R's
# own day counts start ten years later), so the host's are passed through
# this class. The values are kept as they are, with their names and dim.
host_days <- function(x) {
  if (inherits(x, "pelo_host_days")) return(x)
  if (!is.object(x) && is.logical(x) && all(is.na(x))) storage.mode(x) <- "double"
  if (is.object(x) || !(is.double(x) || is.integer(x))) {
    pelo_abort(sprintf("`x` must be a double or integer vector of host day numbers, not %s.", describe_type(x)),
               "pelo_error_date", sys.call())
  }
  class(x) <- "pelo_host_days"
  x
}

# The host day numbers of dates, as yrdif() and datdif() see them, through
# the conversion they use: a double vector with the names, dim and dimnames
# of the dates.
day_numbers <- function(dates) read_day_numbers(dates, "dates", sys.call())

# The host day numbers of one date argument as the functions read it, texts
# that are not dates NA with one warning (carrying `call`).
read_day_numbers <- function(dates, name, call) {
  argument <- date_argument(dates, name, call)
  out <- .Call(C_day_numbers, argument[[1L]], argument[[2L]], argument[[3L]])
  result <- out[[1L]]
  if (!is.null(out[[2L]])) {
    # The native routine names the argument "dates"; the warning names it as the caller does.
    faults <- lapply(out[[2L]], function(fault) if (!is.null(fault)) { fault[[2L]][] <- name; fault })
    values <- list(argument[[2L]])
    names(values) <- name
    warn_date_faults(faults, values, call)
  }
  if (!is.null(dim(dates))) {
    dim(result) <- dim(dates)
    dimnames(result) <- dimnames(dates)
  } else {
    names(result) <- names(dates)
  }
  result
}

`[.pelo_host_days` <- function(x, ...) {
  out <- NextMethod()
  class(out) <- oldClass(x)
  out
}

`[[.pelo_host_days` <- function(x, ...) {
  out <- NextMethod()
  class(out) <- oldClass(x)
  out
}

format.pelo_host_days <- function(x, ...) format(unclass(x), ...)

# A column of a data frame, as base makes one of a Date.
as.data.frame.pelo_host_days <- function(x, ...) as.data.frame.vector(x, ...)

print.pelo_host_days <- function(x, ...) {
  cat("<host day numbers: 0 is 1960-01-01>\n")
  print(unclass(x), ...)
  invisible(x)
}

# The working of one call of YRDIF or DATDIF, as the host layer works it out
# (the day-count core's own evaluation, step by step, checked bit for bit
# against the module's result), for dates as yrdif() and datdif() read them:
# a text that is not a date is the missing date, with the functions' warning.
# `fun` names the function (R keeps `function` for itself). Named pelo_explain
# as in the SQL hosts, so that it masks no other package's explain() (dplyr
# has one) and none masks it.
pelo_explain <- function(fun, date1, date2, basis) {
  call <- sys.call()
  if (!is.character(fun) || length(fun) != 1L || is.na(fun)) {
    pelo_abort(sprintf("`fun` must be \"YRDIF\" or \"DATDIF\", not %s.", describe_type(fun)), "pelo_error_function",
               call)
  }
  first <- one_date(date1, "date1", call)
  second <- one_date(date2, "date2", call)
  text <- NULL
  if (!missing(basis)) {
    text <- basis_argument(basis, if (toupper(fun) == "YRDIF") 0L else 1L, call)
    if (length(text) != 1L) {
      pelo_abort(sprintf("`basis` must be one text: pelo_explain works out one call, not %.0f.", length(text)),
                 "pelo_error_size", call)
    }
    if (is.na(text)) {
      pelo_abort("`basis` is NA: pelo_explain works out a call with a basis text, or without one (leave `basis` out).",
                 "pelo_error_basis", call)
    }
  }
  out <- tryCatch(.Call(C_explain, fun, first[[1L]], first[[2L]], first[[3L]], second[[1L]], second[[2L]],
                        second[[3L]], text),
                  error = function(e) pelo_abort(conditionMessage(e), "pelo_error_function", call))
  if (!out[[6L]]) {
    pelo_warn("the working disagrees with the module's result (MISMATCH): it is wrong", "pelo_warning_mismatch",
              call)
  }
  document <- jsonlite::parse_json(out[[1L]], simplifyVector = FALSE)
  structure(list(result = out[[4L]], status = out[[5L]], steps = document$steps, agrees = out[[6L]],
                 json = out[[1L]], text = out[[2L]], svg = out[[3L]]),
            class = "pelo_explanation")
}

# A date argument of one date, for pelo_explain(); a text is read here, as
# the functions read it (a text that is not a date: NA and their warning).
one_date <- function(x, name, call) {
  argument <- date_argument(x, name, call)
  if (length(argument[[2L]]) != 1L) {
    pelo_abort(sprintf("`%s` must be one date: pelo_explain works out one call, not %.0f.", name,
                       length(argument[[2L]])),
               "pelo_error_size", call)
  }
  if (argument[[1L]] == 3L) return(list(0L, read_day_numbers(x, name, call), NULL))
  argument
}
