# The shell command `talvenor` (inst/bin/talvenor) is a thin script around
# talvenor_main(), so everything it does can be tested from R.

# One option of a subcommand. `value` is the placeholder shown in the help
# for options that take a value; flags (value NULL) store `set`.
cli_option <- function(name, parameter, help, value = NULL, set = TRUE,
                       required = FALSE, convert = identity) {
  list(name = name, parameter = parameter, help = help, value = value, set = set,
       required = required, convert = convert)
}

cli_workers <- function() {
  cli_option("workers", "workers", paste(
    "number of files processed at once, each in its own worker process (default 1);",
    "'future' uses the future plan named by R_FUTURE_PLAN"), value = "N",
    convert = function(text) {
      if (identical(tolower(text), "future")) return("future")
      if (!grepl("^[0-9]+$", text) || as.numeric(text) < 1)
        stop("--workers needs a whole number of at least 1 or 'future', not '", text, "'")
      as.integer(text)
    })
}

cli_quiet <- function() cli_option("quiet", "quiet", "no progress lines")

cli_threads <- function() {
  cli_option("threads", "threads", paste(
    "threads of the library (default: TALVENOR_THREADS, else half the logical cores);",
    "shared out between the workers"), value = "N",
    convert = function(text) {
      if (!grepl("^[0-9]+$", text) || as.numeric(text) < 1)
        stop("--threads needs a whole number of at least 1, not '", text, "'")
      as.integer(text)
    })
}

cli_alleles <- function(help) {
  cli_option("alleles", "alleles", help, value = "COL1,COL2", required = TRUE,
             convert = function(text) {
               columns <- strsplit(text, ",", fixed = TRUE)[[1]]
               if (length(columns) != 2L || any(!nzchar(columns)))
                 stop("--alleles needs two column names separated by a comma, not '", text, "'")
               columns
             })
}

# Separator names for the shell, where a literal tab is awkward to type.
cli_separator <- function() {
  cli_option("sep", "sep", paste(
    "field separator: tab (default), comma, semicolon, whitespace (any run of spaces and",
    "tabs, as PLINK pads its columns), or any single character"),
    value = "SEP", convert = function(text) {
      named <- c(tab = "\t", comma = ",", semicolon = ";", space = " ", whitespace = " ")
      if (tolower(text) %in% names(named)) return(unname(named[tolower(text)]))
      if (nchar(text) != 1L)
        stop("--sep needs tab, comma, semicolon, space or a single character, not '", text, "'")
      text
    })
}

cli_file <- function(name, parameter, help) {
  cli_option(name, parameter, help, value = "FILE", required = TRUE)
}

cli_column <- function(name, parameter, help) {
  cli_option(name, parameter, help, value = "COLUMN", required = TRUE)
}

cli_commands <- function() {
  list(
    qc = list(
      fun = "quality_check", script = TRUE,
      summary = "quality check of every input file of a script",
      about = paste(
        "Checks every input file of SCRIPT and writes its text, CSV and HTML reports and",
        "plots, then the combined pages of all files."),
      options = list(
        cli_option("resources", "resources", paste(
          "directory of script.js, content_style.css and menu_style.css",
          "(default: the package's own)"), value = "DIR"),
        cli_option("reference", "reference", paste(
          "reference panel VCF (plain or gzip, INFO/AF) to match every marker against",
          "(REFERENCE in the script)"), value = "FILE"),
        cli_option("no-plots", "plots", "do not draw the plots", set = FALSE),
        cli_option("no-combined", "combined", "do not write the combined pages", set = FALSE),
        cli_option("lists", "lists", paste(
          "also write per file the markers that failed a check, with the reasons",
          "(<prefix><name>_failed_markers.txt.gz)")),
        cli_workers(), cli_threads(), cli_quiet())),
    format = list(
      fun = "format_gwas", script = TRUE,
      summary = "format every input file of a script",
      about = paste(
        "Writes a formatted copy of every input file of SCRIPT: renamed and reordered",
        "columns, genomic-control correction, effective sample size, high-quality filter."),
      options = list(cli_workers(), cli_threads(), cli_quiet())),
    annotate = list(
      fun = "annotate_gwas", script = TRUE,
      summary = "annotate every input file of a script with nearby regions",
      about = paste(
        "Writes a copy of every input file of SCRIPT with the names of the regions",
        "(REGIONS_FILE) near each marker, by distance bins."),
      options = list(cli_workers(), cli_threads(), cli_quiet())),
    independent = list(
      fun = "select_independent", script = TRUE,
      summary = "select markers independent by linkage disequilibrium",
      about = paste(
        "Writes, for every input file of SCRIPT, the markers that are independent",
        "according to its LD files (LD_FILE) and LD threshold."),
      options = list(cli_threads(), cli_quiet())),
    sample = list(
      fun = "sample_common_markers", script = TRUE,
      summary = "sample the markers common to the input files of a script",
      about = "Samples the markers common to all input files of SCRIPT.",
      options = list(cli_threads(), cli_quiet())),
    check = list(
      fun = "check_script", script = TRUE, files_allowed = FALSE,
      summary = "check a script against the headers of its files",
      about = paste(
        "Shows, for every input file of SCRIPT, the header column each column keyword",
        "matched, and every problem: unknown commands, commands short of arguments,",
        "settings the operation ignores, declared columns absent from the header, inputs",
        "that cannot be read and output folders that cannot be written. Exit status 1",
        "when an input or output problem would stop the operation."),
      options = list(cli_option("operation", "operation", paste(
        "the operation to check for: qc (default), format, annotate, independent, sample"),
        value = "OP", convert = function(text) {
          if (!text %in% names(script_operations))
            stop("--operation needs one of qc, format, annotate, independent, sample, not '",
                 text, "'")
          text
        })),
      status = function(check) if (any(check$problems$severity == "error")) 1L else 0L),
    init = list(
      fun = "write_script", script = FALSE, files = TRUE,
      summary = "write a script for result files from their headers",
      about = paste(
        "Reads the header of every FILE and writes a script that maps its columns, from",
        "the header names of PLINK, REGENIE, SAIGE, BOLT-LMM, fastGWA, METAL, SNPTEST and",
        "GWAS-SSF files; prints the mapping and what stayed unmatched."),
      options = list(
        cli_option("script", "script", "the script to write (default talvenor_script.txt)",
                   value = "FILE"),
        cli_option("prefix", "prefix", "PREFIX of the outputs (default qc_)", value = "TEXT"),
        cli_option("reference", "reference", "a REFERENCE panel VCF for the quality check",
                   value = "FILE"),
        cli_quiet())),
    harmonize = list(
      fun = "harmonize_gwas", script = FALSE,
      summary = "harmonize a file against a reference VCF by marker identifier",
      about = paste(
        "Rewrites marker identifiers as chromosome:position:type and recodes alleles",
        "against the reference VCF, with a log of every change."),
      options = list(
        cli_file("input", "input", "input result file"),
        cli_file("output", "output", "output file; the log of changes is OUTPUT.log (with --gzip: OUTPUT.gz and OUTPUT.log.gz)"),
        cli_file("vcf", "vcf", "reference VCF file, plain or gzip"),
        cli_column("chr", "chr", "chromosome column"),
        cli_column("id", "id", "marker identifier column"),
        cli_alleles("reference and non-reference allele columns"),
        cli_separator(),
        cli_option("vcf-alleles", "vcf_alleles", "write the alleles of the VCF"),
        cli_option("drop", "drop", "drop the lines with problems instead of copying them"),
        cli_option("gzip", "gzip", "gzip-compress the output"), cli_threads(), cli_quiet())),
    "harmonize-by-position" = list(
      fun = "harmonize_gwas_by_position", script = FALSE,
      summary = "harmonize a file against a reference VCF by chromosome and position",
      about = paste(
        "Matches markers with the reference VCF by chromosome and position, renames them",
        "and optionally flips strands, with a log of every change."),
      options = list(
        cli_file("input", "input", "input result file"),
        cli_file("output", "output", "output file; the log of changes is OUTPUT.log (with --gzip: OUTPUT.gz and OUTPUT.log.gz)"),
        cli_file("vcf", "vcf", "reference VCF file, plain or gzip"),
        cli_column("id", "id", "marker identifier column"),
        cli_column("chr", "chr", "chromosome column"),
        cli_column("pos", "pos", "position column"),
        cli_alleles("the two allele columns"),
        cli_option("flip", "flip", "flip strands to match the VCF"),
        cli_separator(),
        cli_option("drop", "drop", "drop the lines with problems instead of copying them"),
        cli_option("gzip", "gzip", "gzip-compress the output"), cli_threads(), cli_quiet())),
    align = cli_align_command())
}

cli_align_command <- function() {
  list(
    fun = "align_alleles_cli", script = FALSE,
    summary = "align effect alleles to the ALT alleles of a reference VCF",
    about = paste(
      "Matches every line with the reference VCF by chromosome, position and alleles and",
      "writes it with the effect allele equal to ALT: exchanged alleles negate the effect",
      "and signed columns, invert the odds ratio and turn the frequency into 1 - f; SNPs",
      "on the other strand are complemented, A/T and C/G SNPs resolved by frequency. Each",
      "line gets its status in an align_status column; the counts go to OUTPUT.log."),
    options = list(
      cli_file("input", "input", "input result file, plain or gzip"),
      cli_file("output", "output", "output file (gzip-compressed when it ends in .gz)"),
      cli_file("vcf", "vcf", "reference VCF file, plain or gzip"),
      cli_column("chr", "chr", "chromosome column"),
      cli_column("pos", "pos", "position column"),
      cli_column("effect-allele", "effect_allele", "effect allele column"),
      cli_column("other-allele", "other_allele", "other allele column"),
      cli_option("effect", "effect", "effect column (beta), negated when alleles are exchanged",
                 value = "COLUMN"),
      cli_option("odds-ratio", "odds_ratio", "odds ratio column, inverted when alleles are exchanged",
                 value = "COLUMN"),
      cli_option("freq", "freq", "effect allele frequency column (1 - f when exchanged)",
                 value = "COLUMN"),
      cli_option("signed", "signed", "further signed columns (z, t), negated with the effect",
                 value = "COL1,COL2", convert = function(text) strsplit(text, ",", fixed = TRUE)[[1]]),
      cli_separator(),
      cli_option("margin", "margin", paste(
        "A/T and C/G SNPs are resolved when both frequencies are further than this from 0.5",
        "(default 0.08)"), value = "X", convert = function(text) {
          value <- suppressWarnings(as.numeric(text))
          if (is.na(value)) stop("--margin needs a number, not '", text, "'")
          value
        }),
      cli_option("frequency-field", "frequency_field",
                 "INFO field of the VCF's ALT frequencies (default AF)", value = "NAME"),
      cli_option("drop", "drop", paste(
        "drop the lines of these statuses: ambiguous, not_found, allele_mismatch, ..."),
        value = "STATUS,...", convert = function(text) strsplit(text, ",", fixed = TRUE)[[1]]),
      cli_threads(), cli_quiet()))
}

cli_usage_line <- function(name, command) {
  if (command$script && isFALSE(command$files_allowed)) sprintf("talvenor %s [options] SCRIPT", name)
  else if (command$script) sprintf("talvenor %s [options] SCRIPT | FILE...", name)
  else if (isTRUE(command$files)) sprintf("talvenor %s [options] FILE...", name)
  else {
    required <- Filter(function(o) o$required, command$options)
    sprintf("talvenor %s %s [options]", name,
            paste(vapply(required, function(o) sprintf("--%s %s", o$name, o$value), ""),
                  collapse = " "))
  }
}

cli_help <- function(name, command) {
  entries <- c(lapply(command$options, function(o) {
    c(paste0("--", o$name, if (!is.null(o$value)) paste0(" ", o$value)), o$help)
  }), list(c("--verbose", "on failure, show the library's whole message after its first line"),
           c("--help", "show this help")))
  width <- max(vapply(entries, function(e) nchar(e[1]), 0L))
  lines <- unlist(lapply(entries, function(e) {
    text <- strwrap(e[2], width = max(30L, 76L - width))
    c(sprintf("  %-*s  %s", width, e[1], text[1]),
      sprintf("  %-*s  %s", width, "", text[-1]))
  }))
  c(strwrap(paste("Usage:", cli_usage_line(name, command)), width = 78, exdent = 4), "",
    strwrap(command$about, width = 78), "", "Options:", lines)
}

cli_main_help <- function(commands) {
  width <- max(nchar(names(commands)))
  c("Usage: talvenor COMMAND [options] ...", "",
    "Quality control and processing of GWAS summary-statistics files.", "",
    "Commands:",
    sprintf("  %-*s  %s", width, names(commands),
            vapply(commands, `[[`, "", "summary")),
    "", "Run 'talvenor COMMAND --help' for the options of a command.",
    "'talvenor --version' shows the version.")
}

# A mistake on the command line: one line, a hint, exit status 2.
cli_usage_error <- function(message, hint) {
  structure(class = c("talvenor_usage", "error", "condition"),
            list(message = message, hint = hint, call = NULL))
}

cli_parse <- function(name, command, args) {
  hint <- sprintf("Usage: %s (see 'talvenor %s --help')", cli_usage_line(name, command), name)
  wrong <- function(...) stop(cli_usage_error(paste0(...), hint))
  # --help anywhere before "--" wins over every other mistake
  options_part <- args[seq_len(match("--", args, nomatch = length(args) + 1L) - 1L)]
  if (any(options_part %in% c("--help", "-h"))) return(list(help = TRUE))
  values <- list()
  positional <- character()
  i <- 1L
  while (i <= length(args)) {
    argument <- args[i]
    i <- i + 1L
    if (argument == "--") {
      positional <- c(positional, args[seq_len(length(args) - i + 1L) + i - 1L])
      break
    }
    if (!startsWith(argument, "-") || argument == "-") {
      positional <- c(positional, argument)
      next
    }
    if (!startsWith(argument, "--")) wrong("unknown option '", argument, "'")
    key <- sub("=.*$", "", substring(argument, 3L))
    inline <- if (grepl("=", argument, fixed = TRUE)) sub("^[^=]*=", "", argument)
    option <- Filter(function(o) o$name == key, command$options)
    if (length(option) == 0L) wrong("unknown option '--", key, "'")
    option <- option[[1]]
    if (is.null(option$value)) {
      if (!is.null(inline)) wrong("option '--", key, "' takes no value")
      values[[option$parameter]] <- option$set
      next
    }
    if (is.null(inline)) {
      if (i > length(args)) wrong("option '--", key, "' needs a value (", option$value, ")")
      inline <- args[i]
      i <- i + 1L
    }
    values[[option$parameter]] <- tryCatch(option$convert(inline),
                                           error = function(e) wrong(conditionMessage(e)))
  }
  if (command$script) {
    if (length(positional) == 0L) wrong("missing SCRIPT argument")
    if (length(positional) > 1L && isFALSE(command$files_allowed))
      wrong("unexpected argument '", positional[2], "'")
    script <- positional[1]
    if (length(positional) == 1L) {
      if (dir.exists(script)) wrong("script '", script, "' is a directory")
      if (!file.exists(script)) wrong("script '", script, "' does not exist")
    }
    # result files in place of a script get a script written for them
    if (length(positional) > 1L || (!isFALSE(command$files_allowed) && !is_script_file(script))) {
      for (file in positional) {
        if (dir.exists(file)) wrong("result file '", file, "' is a directory")
        if (!file.exists(file)) wrong("result file '", file, "' does not exist")
      }
      values <- c(list(files = positional), values)
    } else {
      values <- c(list(script = script), values)
    }
  } else if (isTRUE(command$files)) {
    if (length(positional) == 0L) wrong("missing FILE argument")
    for (file in positional) {
      if (dir.exists(file)) wrong("result file '", file, "' is a directory")
      if (!file.exists(file)) wrong("result file '", file, "' does not exist")
    }
    values <- c(list(files = positional), values)
  } else {
    if (length(positional) > 0L) wrong("unexpected argument '", positional[1], "'")
    for (option in command$options) {
      if (option$required && is.null(values[[option$parameter]]))
        wrong("missing option '--", option$name, " ", option$value, "'")
    }
  }
  list(help = FALSE, values = values)
}

cli_write <- function(lines, connection) {
  cat(paste0(lines, "\n"), sep = "", file = connection)
}

talvenor_main <- function(args = commandArgs(trailingOnly = TRUE)) {
  commands <- cli_commands()
  args <- as.character(args)
  top_hint <- "Run 'talvenor --help' for the list of commands."
  verbose <- FALSE
  status <- tryCatch({
    if (length(args) == 0L) stop(cli_usage_error("missing COMMAND", top_hint))
    if (args[1] %in% c("--help", "-h", "help")) {
      topic <- if (args[1] == "help" && length(args) > 1L) args[2]
      if (!is.null(topic) && !is.null(commands[[topic]])) {
        cli_write(cli_help(topic, commands[[topic]]), stdout())
      } else if (!is.null(topic)) {
        stop(cli_usage_error(sprintf("unknown command '%s'", topic), top_hint))
      } else {
        cli_write(cli_main_help(commands), stdout())
      }
      return(invisible(0L))
    }
    if (args[1] == "--version") {
      cli_write(paste("talvenor", utils::packageVersion("talvenor")), stdout())
      return(invisible(0L))
    }
    name <- args[1]
    command <- commands[[name]]
    if (is.null(command)) {
      what <- if (startsWith(name, "-")) "unknown option" else "unknown command"
      stop(cli_usage_error(sprintf("%s '%s'", what, name), top_hint))
    }
    rest <- args[-1]
    before_end <- seq_along(rest) < match("--", rest, nomatch = length(rest) + 1L)
    verbose <- any(rest == "--verbose" & before_end)
    rest <- rest[!(rest == "--verbose" & before_end)]
    parsed <- cli_parse(name, command, rest)
    if (parsed$help) {
      cli_write(cli_help(name, command), stdout())
      return(invisible(0L))
    }
    operation <- get0(command$fun, envir = asNamespace("talvenor"), mode = "function",
                      inherits = FALSE)
    if (is.null(operation)) {
      cli_write(sprintf("talvenor %s: this build of talvenor has no %s()", name, command$fun),
                stderr())
      return(invisible(1L))
    }
    # progress lines when the messages go to a terminal
    old <- options(talvenor.cli = TRUE)
    on.exit(options(old), add = TRUE)
    result <- withCallingHandlers(
      do.call(operation, parsed$values),
      warning = function(w) {
        cli_write(sprintf("talvenor %s: warning: %s", name, conditionMessage(w)), stderr())
        invokeRestart("muffleWarning")
      })
    if (is.null(command$status)) 0L else command$status(result)
  },
  talvenor_usage = function(e) {
    prefix <- if (length(args) > 0L && !is.null(commands[[args[1]]]))
      paste("talvenor", args[1]) else "talvenor"
    cli_write(c(sprintf("%s: %s", prefix, conditionMessage(e)), e$hint), stderr())
    2L
  },
  error = function(e) {
    text <- sub("^\n+", "", conditionMessage(e))
    cli_write(sprintf("talvenor %s: %s", args[1], text), stderr())
    if (verbose && !is.null(e$trace)) cli_write(format(library_trace(e$trace)), stderr())
    if (grepl("Interrupted by the user.", text, fixed = TRUE)) 130L else 1L
  },
  interrupt = function(e) {
    cli_write(sprintf("talvenor %s: interrupted", args[1]), stderr())
    130L
  })
  invisible(status)
}
