# The output names of a run, worked out before any file is read: a run in
# which two inputs would write one file (two cohorts named study.txt in two
# folders under one PREFIX), or an output would replace a file the run still
# reads, is refused before anything is written.

# Refuses the run of `operation` over `descriptors` when two of its outputs
# share a name; `combined`: the quality check also writes its combined pages;
# `plots`: and the figures, each input's and the combined ones; `lists`: and
# the lists of failed markers.
refuse_shared_outputs <- function(descriptors, operation, combined = FALSE, plots = FALSE,
                                  lists = FALSE) {
  if (length(descriptors) == 0) return(invisible())
  fields <- lapply(descriptors, as.list)
  inputs <- vapply(fields, function(d) d$full_path, "")
  outputs <- run_output_names(fields, operation, descriptors)
  if (operation == "quality_check" && plots) {
    outputs <- Map(c, outputs, lapply(fields, figure_names))
  }
  if (operation == "quality_check" && lists)
    outputs <- Map(function(o, d) c(o, failure_list_name(d)), outputs, fields)
  if (operation == "quality_check" && combined) {
    reports <- vapply(outputs, function(o) o[[3]], "")
    directories <- unique(dirname(reports))
    directory <- if (length(directories) == 1) directories else "."
    pages <- file.path(directory, c("main.html", "menu.html", "boxplots.html", "studies.html",
                                    if (plots) COMBINED_FIGURES))
    outputs <- c(outputs, list(pages))
    inputs <- c(inputs, "the combined pages")
  }
  owner <- rep(seq_along(outputs), lengths(outputs))
  names <- unlist(outputs, use.names = FALSE)
  keys <- output_path_key(names)
  # one file written by two inputs
  # (one file listed twice writes its own outputs twice, and loses nothing)
  input_keys <- output_path_key(inputs)
  first_owner <- owner[match(keys, keys)]
  shared <- which(first_owner != owner & input_keys[first_owner] != input_keys[owner])
  if (length(shared) > 0) {
    at <- shared[1]
    first <- first_owner[at]
    stop(talvenor_error(sprintf(
      "'%s' and '%s' would both write '%s': give them different PREFIX values or abbreviations.",
      inputs[first], inputs[owner[at]], names[at]), file = inputs[owner[at]]))
  }
  # one input replaced by an output of another
  read_keys <- output_path_key(inputs[seq_along(descriptors)])
  hit <- match(keys, read_keys)
  clash <- which(!is.na(hit) & hit != owner)
  if (length(clash) > 0) {
    at <- clash[1]
    stop(talvenor_error(sprintf(
      "The output '%s' of '%s' would replace the input '%s'.", names[at], inputs[owner[at]],
      inputs[hit[at]]), file = inputs[owner[at]]))
  }
  invisible()
}

# The files each input writes, by the library's naming rules.
run_output_names <- function(fields, operation, descriptors) {
  switch(operation,
    quality_check = lapply(fields, function(d) {
      paste0(descriptor_prefix(d), report_stem(d), c(".txt", ".csv", ".html"))
    }),
    sample_common_markers = {
      planned <- sampling_outputs(descriptors)
      lapply(seq_along(fields), function(i) vapply(planned, function(g) g[[i]], ""))
    },
    # formatting, annotation, selection: PREFIX followed by the input's name
    lapply(fields, function(d) paste0(descriptor_prefix(d), d$name)))
}

# The figures an input may have: a page per plotted column, named after the
# script's name for it (or the keyword), the QQ plot pages and the Manhattan
# plot. Which are drawn depends on the header; any of them may clash.
FIGURE_KEYWORDS <- c("STDERR", "IMP_QUALITY", "PVALUE", "FREQLABEL", "HWE_PVAL", "CALLRATE",
                     "EFFECT", "N", "IMPUTED", "USED_FOR_IMP")
FIGURE_PAGES <- c("qqplot_MAF", "qqplot_IMP", "qqplot_MAF_IMP", "manhattan", "reference_af",
                  "pvalue_check")
COMBINED_FIGURES <- c("boxplots_EFFECT.png", "boxplots_EFFECT_HQ.png", "studies_se.png")

figure_names <- function(d) {
  columns <- d$columns
  named <- if (is.matrix(columns) && ncol(columns) == 2) {
    stats::setNames(columns[, 2], columns[, 1])
  } else {
    character(0)
  }
  pages <- ifelse(FIGURE_KEYWORDS %in% names(named), named[FIGURE_KEYWORDS], FIGURE_KEYWORDS)
  paste0(descriptor_prefix(d), report_stem(d), "_", unique(c(pages, FIGURE_PAGES)), ".png")
}

# The list of the markers that failed a check (quality_check(lists = TRUE)).
failure_list_name <- function(d) paste0(descriptor_prefix(d), report_stem(d), "_failed_markers.txt.gz")

descriptor_prefix <- function(d) {
  prefix <- d$properties[d$properties[, 1] == "PREFIX", 2]
  if (length(prefix) > 0) prefix[[1]] else ""
}

# The reports of the quality check are named after the abbreviation, or the
# file name without a .txt, .csv, .html or .htm extension.
report_stem <- function(d) {
  abbreviation <- d$abbreviation
  if (length(abbreviation) == 1 && !is.na(abbreviation) && nzchar(abbreviation))
    return(abbreviation)
  sub("\\.(txt|csv|html|htm)$", "", d$name, ignore.case = TRUE)
}

# One spelling per file: the directory resolved (links, "..", "./"), the
# name as given.
output_path_key <- function(paths) {
  file.path(normalizePath(dirname(paths), winslash = "/", mustWork = FALSE), basename(paths))
}
