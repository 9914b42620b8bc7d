# Runs the R sessions of Markdown documents (```r blocks written as an R
# console shows them: "> " before each expression, "+ " before its further
# lines, then what R prints) in one environment per document, in order, and
# fails unless each expression prints exactly what the document shows. An
# error prints as R's console prints it, "Error: message" or
# "Error in call : message" on one line, and so do the warnings an expression
# gives, after what it prints: "Warning message:" and the message (or
# "In call : message"), or "Warning messages:" and each numbered.
#   Rscript run_documents.R DOCUMENT...

sessions <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  blocks <- list()
  inside <- FALSE
  for (number in seq_along(lines)) {
    line <- lines[[number]]
    if (startsWith(line, "```")) {
      if (!inside && trimws(line) == "```r") {
        inside <- TRUE
        block <- list(start = number + 1L, lines = character())
      } else if (inside) {
        inside <- FALSE
        blocks[[length(blocks) + 1L]] <- block
      }
    } else if (inside) {
      block$lines <- c(block$lines, line)
    }
  }
  blocks
}

# The expressions of a block with the output shown after each, and their lines.
steps <- function(block) {
  out <- list()
  for (k in seq_along(block$lines)) {
    line <- block$lines[[k]]
    if (startsWith(line, "> ")) {
      out[[length(out) + 1L]] <- list(line = block$start + k - 1L, code = substring(line, 3L), shown = character())
    } else if (startsWith(line, "+ ") && length(out)) {
      out[[length(out)]]$code <- paste(out[[length(out)]]$code, substring(line, 3L), sep = "\n")
    } else if (length(out)) {
      out[[length(out)]]$shown <- c(out[[length(out)]]$shown, line)
    } else if (nzchar(line)) {
      stop("line ", block$start + k - 1L, ": output before any expression")
    }
  }
  out
}

printed <- function(code, env) {
  warnings <- list()
  out <- capture.output(tryCatch(withCallingHandlers({
    value <- withVisible(eval(parse(text = code), env))
    if (value$visible) print(value$value)
  }, warning = function(w) {
    warnings[[length(warnings) + 1L]] <<- w
    invokeRestart("muffleWarning")
  }), error = function(e) {
    call <- conditionCall(e)
    cat(if (is.null(call)) "Error: " else paste0("Error in ", deparse1(call), " : "), conditionMessage(e), "\n",
        sep = "")
  }))
  if (!length(warnings)) return(out)
  shown <- vapply(warnings, function(w) {
    call <- conditionCall(w)
    if (is.null(call)) conditionMessage(w) else paste0("In ", deparse1(call), " : ", conditionMessage(w))
  }, "")
  if (length(shown) == 1L) return(c(out, "Warning message:", strsplit(shown, "\n", fixed = TRUE)[[1L]]))
  c(out, "Warning messages:", unlist(strsplit(paste0(seq_along(shown), ": ", shown), "\n", fixed = TRUE)))
}

failures <- 0L
for (path in commandArgs(trailingOnly = TRUE)) {
  blocks <- sessions(path)
  if (!length(blocks)) {
    message(path, ": no R session")
    failures <- failures + 1L
  }
  env <- new.env(parent = globalenv())
  tried <- 0L
  for (block in blocks) {
    for (step in steps(block)) {
      tried <- tried + 1L
      got <- printed(step$code, env)
      if (!identical(sub(" +$", "", got), sub(" +$", "", step$shown))) {
        failures <- failures + 1L
        message(sprintf("%s:%d: %s\n  shows:\n%s\n  prints:\n%s", path, step$line, step$code,
                        paste0("    ", step$shown, collapse = "\n"), paste0("    ", got, collapse = "\n")))
      }
    }
  }
  message(sprintf("%s: %d expressions", path, tried))
}
if (failures) quit(status = 1L)
