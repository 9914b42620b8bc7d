# Speed of the R package pelo per element, on 10^3, 10^5 and 10^6 pairs of
# Dates, against the entry point called in a C++ loop through the reference
# host (bench/entry_loop.cpp, on the same pairs and the module files the
# package ships), RQuantLib's yearFraction and dayCount, lubridate's
# time_length of an interval in years, clock's date_count_between in years
# and base R's difference of Dates over 365.
#
#   Rscript bench/r_bench.R [--build build] [--runs 5] [--sizes 1e3,1e5,1e6] [--write docs/performance.md]
#
# The package is loaded from BUILD/r/library (where ctest -L R installs it)
# and the loop is BUILD/bench/entry_loop (a Release build with benchmarks).
# The pairs are seeded and uniform over 1901-01-01..2198-12-31, either order,
# no NA: RQuantLib's dates end in 2199, and its actual/actual day counter
# needs the first day of the year after each date. The C++ loop and pelo take
# --runs turns each, in alternation: each R figure is the least time
# bench::mark saw over all its iterations, each C++ figure the least processor
# time over all the loop's repeats, in nanoseconds per element. With --write
# the table replaces the section between the "r-bench" markers of the given
# file (or follows the Python package's section). Nothing here is a test:
# timings are printed, not checked.

options(warn = 1)
Sys.setenv(TZ = "UTC")
arguments <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, arguments)
  if (is.na(at)) default else arguments[at + 1L]
}
build <- option("--build", "build")
runs <- as.integer(option("--runs", "5"))
write_to <- option("--write", NA)
.libPaths(c(file.path(build, "r", "library"), .libPaths()))
suppressPackageStartupMessages(library(pelo))
if (!requireNamespace("bench", quietly = TRUE)) stop("bench is not installed (scripts/install-deps --bench)")
entry_loop <- file.path(build, "bench", "entry_loop")
if (file.access(entry_loop, 1L) != 0) stop(entry_loop, " is not built (a Release build with benchmarks)")
have <- vapply(c("RQuantLib", "lubridate", "clock"), requireNamespace, TRUE, quietly = TRUE)
for (missing in names(have)[!have]) message(missing, " is not installed (scripts/install-deps installs it): left out")
modules <- file.path(system.file(package = "pelo"), "modules", c(YRDIF = "pelomane.so", DATDIF = "pelocrim.so"))
names(modules) <- c("YRDIF", "DATDIF")

# What is timed for each case: the function, its basis ("-" for the call with
# two arguments), pelo's call and RQuantLib's counter code and method.
cases <- list(
  list("YRDIF", "30/360", 14, "yearFraction"),
  list("YRDIF", "ACT/360", 0, "yearFraction"),
  list("YRDIF", "ACT/365", 1, "yearFraction"),
  list("YRDIF", "ACT/ACT", 10, "yearFraction"),
  list("YRDIF", "AGE", NA, NA),
  list("YRDIF", "-", NA, NA),
  list("DATDIF", "30/360", 14, "dayCount"),
  list("DATDIF", "ACT/ACT", 10, "dayCount"))
case_name <- function(case) paste(case[[1]], if (case[[2]] == "-") "(two arguments: age)" else case[[2]])

load_average <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
load_before <- load_average()

# The least time of an expression per element, in ns, by bench::mark.
least_ns <- function(expression, n, min_time = 1, environment = parent.frame()) {
  timing <- bench::mark(exprs = list(expression), env = environment, min_iterations = runs, min_time = min_time,
                        check = FALSE, memory = FALSE, filter_gc = FALSE)
  as.numeric(min(timing$time[[1]])) * 1e9 / n
}

# The C++ loop: one run of entry_loop (which keeps the least processor time
# per element of its repeats) and the checksum of its result bits.
loop_run <- function(case, first_file, second_file, n) {
  repeats <- as.character(max(runs, min(1000L, as.integer(1e7 / n))))
  out <- system2(entry_loop, c(modules[[case[[1]]]], shQuote(case[[2]]), first_file, second_file, repeats),
                 stdout = TRUE)
  fields <- strsplit(out, " ")[[1]]
  list(ns = as.numeric(fields[1]), checksum = fields[2])
}

# The checksum entry_loop prints: the exclusive or of the results' bits.
checksum <- function(x) {
  halves <- matrix(readBin(writeBin(x, raw(), endian = "big"), "integer", 2L * length(x), 4L, endian = "big"), 2L)
  paste(sprintf("%08x", c(Reduce(bitwXor, halves[1, ]), Reduce(bitwXor, halves[2, ]))), collapse = "")
}

set.seed(20261215)
span <- as.numeric(as.Date(c("1901-01-01", "2198-12-31")))
sizes <- as.numeric(strsplit(option("--sizes", "1e3,1e5,1e6"), ",")[[1]])
rows <- list()
record <- function(what, group, n, ns) {
  rows[[length(rows) + 1L]] <<- data.frame(what = what, group = group, n = n, ns = ns)
}
work <- tempfile("r_bench")
dir.create(work)
for (n in sizes) {
  d1 <- .Date(floor(stats::runif(n, span[1], span[2] + 1)))
  d2 <- .Date(floor(stats::runif(n, span[1], span[2] + 1)))
  first_file <- file.path(work, "first")
  second_file <- file.path(work, "second")
  # The host's day numbers of the same dates: day 0 is 1960-01-01.
  writeBin(as.numeric(d1) + 3653, first_file, endian = "little")
  writeBin(as.numeric(d2) + 3653, second_file, endian = "little")
  message(sprintf("%g pairs (load average %s)", n, load_average()))
  for (case in cases) {
    basis <- if (case[[2]] == "-") NULL else case[[2]]
    evaluate <- if (case[[1]] == "YRDIF") yrdif else datdif
    call <- if (is.null(basis)) quote(evaluate(d1, d2)) else bquote(evaluate(d1, d2, .(basis)))
    # The C++ loop and pelo take turns, so that the machine's load weighs on both alike.
    loop <- list(ns = Inf)
    ours <- Inf
    for (turn in seq_len(runs)) {
      run <- loop_run(case, first_file, second_file, n)
      loop <- list(ns = min(loop$ns, run$ns), checksum = run$checksum)
      ours <- min(ours, least_ns(call, n, min_time = 0.2))
    }
    if (n == sizes[1] && !identical(checksum(eval(call)), loop$checksum)) {
      stop(case_name(case), ": pelo's results are not the C++ loop's")
    }
    record(case_name(case), "C++ loop", n, loop$ns)
    record(case_name(case), "pelo", n, ours)
    if (have[["RQuantLib"]] && !is.na(case[[3]])) {
      codes <- rep(case[[3]], n)   # one per pair: it does not recycle
      peer <- if (case[[4]] == "yearFraction") quote(RQuantLib::yearFraction(d1, d2, codes))
              else quote(RQuantLib::dayCount(d1, d2, codes))
      record(case_name(case), "RQuantLib", n, least_ns(peer, n))
    }
  }
  if (have[["lubridate"]]) {
    record("lubridate time_length(interval(d1, d2), \"year\")", "other", n,
           least_ns(quote(lubridate::time_length(lubridate::interval(d1, d2), "year")), n))
  }
  if (have[["clock"]]) {
    record("clock date_count_between(d1, d2, \"year\")", "other", n,
           least_ns(quote(clock::date_count_between(d1, d2, "year")), n))
  }
  record("base as.numeric(d2 - d1) / 365", "other", n, least_ns(quote(as.numeric(d2 - d1) / 365), n))
}
unlink(work, recursive = TRUE)
load_after <- load_average()
results <- do.call(rbind, rows)

figure <- function(what, group, n) {
  hit <- results$what == what & results$group == group & results$n == n
  if (any(hit)) results$ns[hit][1] else NA_real_
}
format_ns <- function(x) ifelse(is.na(x), "–", ifelse(x >= 100, sprintf("%.0f", x), sprintf("%.1f", x)))
format_ratio <- function(x) ifelse(is.na(x), "–", sprintf("%.2f", x))
size_names <- sprintf("10^%d", as.integer(round(log10(sizes))))

lines <- c(
  "| case | size | C++ loop ns | pelo ns | pelo ÷ C++ loop | RQuantLib ns | RQuantLib ÷ pelo |",
  "|---|---:|---:|---:|---:|---:|---:|")
pelo_over_loop <- c()
peer_over_pelo <- c()
for (case in cases) {
  name <- case_name(case)
  for (k in seq_along(sizes)) {
    loop <- figure(name, "C++ loop", sizes[k])
    ours <- figure(name, "pelo", sizes[k])
    peer <- figure(name, "RQuantLib", sizes[k])
    pelo_over_loop[paste(name, size_names[k])] <- ours / loop
    if (!is.na(peer)) peer_over_pelo[paste(name, size_names[k])] <- peer / ours
    lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s |", name, size_names[k], format_ns(loop),
                              format_ns(ours), format_ratio(ours / loop), format_ns(peer), format_ratio(peer / ours)))
  }
}
others <- unique(results$what[results$group == "other"])
lines <- c(lines, "", paste0("| other | ", paste(size_names, "ns", collapse = " | "), " | ÷ pelo ",
                              "YRDIF ACT/ACT at 10^6 | ÷ pelo YRDIF (two arguments: age) at 10^6 |"),
           paste0("|---|", strrep("---:|", length(sizes) + 2L)))
ratio_to <- function(what, case) figure(what, "other", 1e6) / figure(case, "pelo", 1e6)
for (what in others) {
  lines <- c(lines, sprintf("| %s | %s | %s | %s |", sub("^(\\w+) (.*)$", "\\1 `\\2`", what),
                            paste(format_ns(vapply(sizes, function(n) figure(what, "other", n), 0)), collapse = " | "),
                            format_ratio(ratio_to(what, "YRDIF ACT/ACT")),
                            format_ratio(ratio_to(what, "YRDIF (two arguments: age)"))))
}

# The goals, measured.
slowest_yrdif <- function(n) max(results$ns[results$group == "pelo" & startsWith(results$what, "YRDIF") & results$n == n])
age_cases <- c("YRDIF AGE", "YRDIF (two arguments: age)")
lubridate_ratio <- vapply(sizes, function(n) {
  figure("lubridate time_length(interval(d1, d2), \"year\")", "other", n) / slowest_yrdif(n)
}, 0)
clock_ratio <- vapply(sizes, function(n) {
  figure("clock date_count_between(d1, d2, \"year\")", "other", n) /
    max(vapply(age_cases, function(case) figure(case, "pelo", n), 0))
}, 0)
verdict <- function(met) if (isTRUE(met)) "met" else "missed"
range_text <- function(x) sprintf("%.2f to %.2f", min(x, na.rm = TRUE), max(x, na.rm = TRUE))
goals <- c(
  sprintf("- Per element within 1.3 times the C++ loop: %s (pelo ÷ C++ loop %s; over 1.3: %s).",
          verdict(all(pelo_over_loop <= 1.3)), range_text(pelo_over_loop),
          if (any(pelo_over_loop > 1.3)) paste(names(pelo_over_loop)[pelo_over_loop > 1.3], collapse = ", ") else "none"),
  sprintf("- At least 4 times faster than RQuantLib on every convention both have: %s (%s times; under 4: %s).",
          verdict(length(peer_over_pelo) > 0 && all(peer_over_pelo >= 4)), range_text(peer_over_pelo),
          if (any(peer_over_pelo < 4)) paste(names(peer_over_pelo)[peer_over_pelo < 4], collapse = ", ") else "none"),
  sprintf("- At least 50 times faster than lubridate (its time against pelo's slowest YRDIF case): %s (%s times at 10^3, 10^5, 10^6).",
          verdict(all(lubridate_ratio >= 50)), paste(sprintf("%.0f", lubridate_ratio), collapse = ", ")),
  sprintf("- Faster than clock on ages (its time against the slower of pelo's two age calls): %s (%s times at 10^3, 10^5, 10^6).",
          verdict(all(clock_ratio > 1)), paste(sprintf("%.1f", clock_ratio), collapse = ", ")))

begin <- "<!-- r-bench: written by bench/r_bench.R -->"
end <- "<!-- /r-bench -->"
section <- c(
  begin,
  "## The R package",
  "",
  paste0("Written by `bench/r_bench.R` from one run: seeded pairs of Dates uniform over 1901-01-01..2198-12-31 ",
         "(RQuantLib's range, less the year its actual/actual counter cannot finish), either order, no NA, ",
         "the same pairs for every column; in ns per element (",
         R.version$platform, ", ", parallel::detectCores(), " processors shared with other builds and tests, ",
         "load average ", load_before, " at the start and ", load_after, " at the end of the run). ",
         "To run it again: `Rscript bench/r_bench.R --build build --write docs/performance.md` ",
         "(a Release build with benchmarks, after `ctest -L R`; `scripts/install-deps --bench` installs bench and lubridate)."),
  "",
  paste0("- **C++ loop**: `bench/entry_loop` on the host day numbers of the same pairs, through the module files the ",
         "package installed (one call layout, two dates set per pair, the result bits stored), the least processor ",
         "time of its repeats in ", runs, " runs; its checksum of the result bits is checked against pelo's."),
  paste0("- **pelo**: `yrdif(d1, d2, basis)`, `yrdif(d1, d2)` or `datdif(d1, d2, basis)` on the two Date vectors, ",
         "a new result vector each time; the least time `bench::mark` saw in ", runs, " turns (each at least ", runs,
         " iterations and 0.2 s) taken in alternation with the runs of the C++ loop."),
  paste0("- **RQuantLib** ", as.character(utils::packageVersion("RQuantLib")), " (Debian's, on QuantLib ",
         RQuantLib::getQuantLibVersion(), " headers): `yearFraction(d1, d2, codes)` or `dayCount(d1, d2, codes)`, ",
         "codes 14 (Thirty360.USA), 0 (Actual360), 1 (Actual365Fixed), 10 (ActualActual.ISDA), one code per pair, ",
         "made before the timing, as it does not recycle; no age convention there."),
  paste0("- **lubridate** ", as.character(utils::packageVersion("lubridate")), ", **clock** ",
         as.character(utils::packageVersion("clock")), " and base R, on the same Date vectors."),
  "",
  lines,
  "",
  goals,
  end)
writeLines(section)
if (!is.na(write_to)) {
  text <- readLines(write_to, warn = FALSE)
  from <- match(begin, text)
  to <- match(end, text)
  if (!is.na(from) && !is.na(to)) {
    text <- c(text[seq_len(from - 1L)], section, text[-seq_len(to)])
  } else {
    after <- match("<!-- /pelo-bench -->", text)
    if (is.na(after)) after <- length(text)
    text <- append(text, c("", section), after)
  }
  writeLines(text, write_to)
}
