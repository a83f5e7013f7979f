# check_script(): what a script will do to each of its files, read before
# any work, so that a mistake in it is never silent. The library itself
# ignores unknown commands, commands short of arguments and columns it does
# not find; here each of those becomes a finding.

check_script <- function(script, operation = "qc", quiet = FALSE) {
  operation <- operation_key(operation)
  if (!is.character(script) || length(script) != 1L || is.na(script) || !nzchar(script))
    stop(talvenor_error("'script' must be the name of one script file."))
  check <- inspect_script(script, operation)
  if (!quiet) message(paste(format(check), collapse = "\n"))
  invisible(check)
}

talvenor_warning <- function(message, file = NULL) {
  structure(class = c("talvenor_warning", "warning", "condition"),
            list(message = message, call = NULL, file = file))
}

# Run first by every operation: unreadable inputs and unwritable outputs
# stop the run before any work; every other finding is a warning, once.
preflight_script <- function(script, operation) {
  check <- inspect_script(script, operation)
  problems <- check$problems
  errors <- problems[problems$severity == "error", , drop = FALSE]
  if (nrow(errors) > 0) {
    stop(structure(class = c("talvenor_error", "error", "condition"),
                   list(message = errors$text[1], call = NULL, file = errors$file[1],
                        trace = library_trace(paste(errors$text, collapse = "\n")),
                        reason = NULL)))
  }
  warned <- problems[problems$severity == "warning", , drop = FALSE]
  warned <- warned[!duplicated(warned[, c("file", "text")]), , drop = FALSE]
  for (i in seq_len(nrow(warned))) warning(talvenor_warning(warned$text[i], warned$file[i]))
  invisible(check)
}

# Reads the script as the library does (sticky settings, PROCESS copies them)
# and compares each file's settings with its header.
inspect_script <- function(script, operation) {
  commands <- script_commands()
  problems <- new_problems()
  add <- function(file, line, severity, text) {
    problems <<- rbind(problems, data.frame(file = file, line = line, severity = severity,
                                            text = text, stringsAsFactors = FALSE))
  }
  reason <- unreadable_reason(script)
  if (!is.null(reason)) {
    add(script, NA_integer_, "error", sprintf("cannot read script '%s': %s", script, reason))
    return(script_check_result(script, operation, list(), problems))
  }
  lines <- readLines(script, warn = FALSE)
  state <- list(columns = list(), properties = list(), ld_files = list(), renamed = list())
  files <- list()
  for (number in seq_along(lines)) {
    words <- script_words(sub("^\ufeff", "", lines[number]))
    if (length(words) == 0L) next
    name <- words[1]
    command <- commands[[name]]
    where <- sprintf("%s line %d", basename(script), number)
    if (is.null(command)) {
      if (startsWith(name, "#") || !grepl("^[A-Za-z][A-Za-z0-9_]*$", name)) next
      guess <- closest_command(name, names(commands))
      if (!is.null(guess)) {
        add(script, number, "warning", sprintf("%s: '%s' is no command and the line is ignored; did you mean %s?",
                                               where, name, guess))
      } else if (identical(name, toupper(name))) {
        add(script, number, "warning", sprintf("%s: '%s' is no command and the line is ignored",
                                               where, name))
      }
      next
    }
    given <- words[-1]
    # a number list from the first argument ends at the first word that
    # begins with "#"; other commands take their words as they are
    if (name %in% c("MAF", "IMP", "HQ_SNP", "REGIONS_DEVIATION"))
      given <- given[seq_len(match(TRUE, startsWith(given, "#"), nomatch = length(given) + 1L) - 1L)]
    if (length(given) < command$arguments) {
      add(script, number, "warning", sprintf("%s: %s needs %d argument%s and the line is ignored",
                                             where, name, command$arguments,
                                             if (command$arguments > 1) "s" else ""))
      next
    }
    # one script often serves every operation: a column an operation does
    # not read is no mistake, a setting it ignores may be
    if (!operation %in% command$operations && is.null(command$columns)) {
      add(script, number, "warning", sprintf("%s: %s is not used by %s()", where, name,
                                             script_operations[[operation]]))
    }
    if (!is.null(command$columns)) {
      # naming a column after its keyword is the default, not a declaration
      for (k in seq_along(command$columns)) {
        state$columns[[command$columns[k]]] <- if (given[k] != command$columns[k])
          list(name = given[k], line = number)
      }
    } else if (name == "LD_FILE") {
      state$ld_files[[given[1]]] <- given[2]
    } else if (name == "RENAME") {
      state$renamed[[given[1]]] <- given[2]
    } else if (name == "PROCESS") {
      files[[length(files) + 1L]] <- c(list(file = given[1], line = number), state)
    } else if (command$arguments > 0) {
      state$properties[[name]] <- given[1]
    }
  }
  if (length(files) == 0L) {
    add(script, NA_integer_, "error", sprintf("script '%s' names no file to process (no PROCESS line)",
                                              script))
  }
  checked <- lapply(files, function(block) {
    inspected <- inspect_file(block, operation, script)
    problems <<- rbind(problems, inspected$problems)
    inspected$summary
  })
  problems <- problems[!duplicated(problems[, c("severity", "text")]), , drop = FALSE]
  rownames(problems) <- NULL
  script_check_result(script, operation, checked, problems)
}

new_problems <- function() {
  data.frame(file = character(), line = integer(), severity = character(), text = character(),
             stringsAsFactors = FALSE)
}

script_check_result <- function(script, operation, files, problems) {
  structure(list(script = script, operation = operation, files = files, problems = problems),
            class = "talvenor_script_check")
}

# One PROCESS block: its inputs and outputs, and its columns against the header.
inspect_file <- function(block, operation, script) {
  problems <- new_problems()
  add <- function(severity, text) {
    problems <<- rbind(problems, data.frame(file = block$file, line = block$line,
                                            severity = severity, text = text,
                                            stringsAsFactors = FALSE))
  }
  properties <- block$properties
  reason <- unreadable_reason(block$file)
  if (!is.null(reason)) add("error", sprintf("cannot read input '%s': %s", block$file, reason))
  prefix <- properties$PREFIX
  if (!is.null(prefix)) {
    reason <- unwritable_folder_reason(prefix)
    if (!is.null(reason)) add("error", sprintf("cannot write outputs with PREFIX '%s': %s",
                                               prefix, reason))
  }
  inputs <- switch(operation,
    qc = c(REFERENCE = properties$REFERENCE),
    annotate = c(REGIONS_FILE = properties$REGIONS_FILE, MAP_FILE = properties$MAP_FILE),
    independent = unlist(block$ld_files),
    character())
  for (i in seq_along(inputs)) {
    reason <- unreadable_reason(inputs[[i]])
    if (is.null(reason) && names(inputs)[i] == "REFERENCE") reason <- not_vcf_reason(inputs[[i]])
    if (!is.null(reason)) add("error", sprintf("cannot read %s '%s': %s",
                                               if (operation == "independent") "LD_FILE"
                                               else names(inputs)[i], inputs[[i]], reason))
  }

  keywords <- c(operation_columns[[operation]],
                intersect(declared_only_columns[[operation]], names(block$columns)))
  wanted <- vapply(keywords, function(k) {
    if (is.null(block$columns[[k]])) k else block$columns[[k]]$name
  }, "")
  declared <- keywords %in% names(block$columns)
  header <- if (nrow(problems) == 0L || !any(grepl("^cannot read input", problems$text)))
    read_header(block$file, properties$SEPARATOR)
  # formatting matches its columns under their new names
  if (operation == "format" && !is.null(header) && length(block$renamed) > 0) {
    renamed <- header %in% names(block$renamed)
    header[renamed] <- unlist(block$renamed[header[renamed]], use.names = FALSE)
  }
  found <- rep(NA_character_, length(keywords))
  if (!is.null(header)) {
    exact <- toupper(properties$CASESENSITIVE %||% "OFF") %in% c("ON", "1")
    for (i in seq_along(keywords)) {
      at <- if (exact) match(wanted[i], header) else match(toupper(wanted[i]), toupper(header))
      if (!is.na(at)) found[i] <- header[at]
      else if (declared[i]) {
        close <- header[toupper(header) == toupper(wanted[i])]
        add("warning", sprintf("%s: column '%s' (%s) is not in the header%s", block$file, wanted[i],
                               keywords[i],
                               if (length(close) > 0) sprintf("; the header has '%s' (CASESENSITIVE is ON)",
                                                              close[1]) else ""))
      }
    }
  }
  columns <- data.frame(keyword = keywords, column = unname(wanted), found = found,
                        declared = declared, stringsAsFactors = FALSE)
  unmatched <- if (is.null(header)) character() else setdiff(header, found)
  list(summary = list(file = block$file, columns = columns, unmatched = unmatched,
                      header_read = !is.null(header), prefix = prefix %||% NA_character_),
       problems = problems)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The fields of a result file's first line, split as the library would.
read_header <- function(path, separator = NULL) {
  connection <- gzfile(path, "rb")
  on.exit(close(connection))
  line <- tryCatch(readLines(connection, n = 1L, warn = FALSE), error = function(e) character())
  if (length(line) == 0L) return(character())
  line <- sub("\r$", "", sub("^\ufeff", "", line, useBytes = TRUE), useBytes = TRUE)
  split_header(line, separator)
}

split_header <- function(line, separator = NULL) {
  pattern <- switch(toupper(separator %||% ""),
    COMMA = , COMMAS = ",", SEMICOLON = ";", TAB = , TABULATION = "\t", WHITESPACE = "[ \t]+",
    if (grepl("\t", line, fixed = TRUE)) "\t"
    else if (grepl(",", line, fixed = TRUE)) ","
    else if (grepl(";", line, fixed = TRUE)) ";"
    else "[ \t]+")
  if (pattern == "[ \t]+") line <- trimws(line, whitespace = "[ \t]")
  strsplit(line, pattern)[[1]]
}

# NULL when the file can be read, otherwise the system's words for why not.
unreadable_reason <- function(path) {
  if (!file.exists(path)) return("No such file or directory")
  if (dir.exists(path)) return("Is a directory")
  if (file.access(path, 4L) != 0L) return("Permission denied")
  NULL
}

# NULL when the file (plain or gzip) opens as a VCF does: with its
# ##fileformat line.
not_vcf_reason <- function(path) {
  line <- tryCatch(first_line(path), error = function(e) "")
  if (startsWith(line, "##fileformat=VCF")) NULL
  else "not a VCF file (its first line is not ##fileformat=VCF...)"
}

# Outputs are PREFIX followed by a name: PREFIX may hold a folder.
unwritable_folder_reason <- function(prefix) {
  folder <- if (grepl("[/\\\\]$", prefix)) sub("[/\\\\]+$", "", prefix) else dirname(prefix)
  if (!nzchar(folder)) folder <- "/"
  folder_write_reason(folder)
}

# NULL when a file can be made in `folder`, otherwise the folder and the
# system's words for why not.
folder_write_reason <- function(folder) {
  reason <- talvenor_call("write_probe", folder, 0)
  if (nzchar(reason)) sprintf("folder '%s': %s", folder, reason) else NULL
}

format.talvenor_script_check <- function(x, ...) {
  lines <- sprintf("Script %s, checked for %s():", x$script, script_operations[[x$operation]])
  for (f in x$files) {
    lines <- c(lines, sprintf("  %s", f$file))
    if (!f$header_read) {
      lines <- c(lines, "    header not read")
      next
    }
    columns <- f$columns
    matched <- !is.na(columns$found)
    lines <- c(lines,
               wrap_list(sprintf("%s=%s", columns$keyword[matched], columns$found[matched]),
                         "    matched: "),
               wrap_list(sprintf("%s (%s)", columns$keyword[!matched & columns$declared],
                                 columns$column[!matched & columns$declared]),
                         "    declared, not in the header: "),
               wrap_list(columns$keyword[!matched & !columns$declared], "    not found: "),
               wrap_list(f$unmatched, "    other columns: "))
  }
  problems <- x$problems
  if (nrow(problems) == 0L) {
    lines <- c(lines, "  no problems found")
  } else {
    lines <- c(lines, sprintf("  %s: %s", problems$severity, problems$text))
  }
  lines
}

# "label: a, b, c" wrapped to the console width; nothing for no items.
wrap_list <- function(items, label) {
  if (length(items) == 0L) return(character())
  lead <- nchar(label) - nchar(sub("^ +", "", label))
  strwrap(paste0(sub("^ +", "", label), paste(items, collapse = ", ")), width = 78,
          indent = lead, exdent = nchar(label))
}

print.talvenor_script_check <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
