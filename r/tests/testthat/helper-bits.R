# Results compared bit for bit: the bytes of each double, so that -0.0 and 0.0
# differ and a missing result must be R's own NA_real_.
bytes <- function(x) writeBin(as.double(x), raw(), endian = "big")

expect_bits <- function(object, expected) {
  label <- deparse1(substitute(object))
  ok <- is.double(object) && length(object) == length(expected) &&
    identical(bytes(object), bytes(expected)) && identical(names(object), names(expected))
  shown <- function(x) paste(names(x), ifelse(is.na(x), "NA", sprintf("%a", x)), collapse = " ")
  expect(ok, sprintf("%s is %s, not bit for bit %s", label, shown(object), shown(expected)))
  invisible(object)
}

# Doubles from the 16 hex digits of their bits.
hex_doubles <- function(hex) {
  digits <- paste(hex, collapse = "")
  starts <- seq.int(1L, by = 2L, length.out = nchar(digits) / 2L)
  readBin(as.raw(strtoi(substring(digits, starts, starts + 1L), 16L)), "double", length(hex), 8L, endian = "big")
}

# Strings from the hex digits of their bytes.
hex_texts <- function(hex) {
  vapply(hex, function(h) {
    if (!nzchar(h)) return("")
    starts <- seq.int(1L, nchar(h), by = 2L)
    rawToChar(as.raw(strtoi(substring(h, starts, starts + 1L), 16L)))
  }, "", USE.NAMES = FALSE)
}

# The value of an expression and the messages of the warnings it gave, in
# order, the warnings muffled: a case states every warning it expects. The
# messages of warnings of the class `apart` are kept apart, in `apart`.
with_warnings <- function(expr, apart = "none") {
  messages <- character()
  kept <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    if (inherits(w, apart)) kept <<- c(kept, conditionMessage(w)) else messages <<- c(messages, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = messages, apart = kept)
}
