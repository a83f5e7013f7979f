# quality_check(): the quality check of every file of a script, with the
# figures drawn and the combined pages that tie the reports together.

quality_check <- function(script = NULL,
                          resources = system.file("resources", package = "talvenor"),
                          plots = TRUE, combined = TRUE, workers = 1, threads = NULL,
                          quiet = FALSE, files = NULL, reference = NULL, lists = FALSE) {
  check_flag <- function(value, name) {
    if (!is.logical(value) || length(value) != 1 || is.na(value))
      stop(talvenor_error(sprintf("'%s' must be TRUE or FALSE.", name)))
  }
  if (!is.character(resources) || length(resources) != 1 || is.na(resources) ||
      !nzchar(resources))
    stop(talvenor_error("'resources' must be the name of one directory."))
  check_flag(plots, "plots")
  check_flag(combined, "combined")
  check_flag(quiet, "quiet")
  check_flag(lists, "lists")
  script <- script_for(script, files, "qc", quiet)
  if (!is.character(script) || length(script) != 1 || is.na(script) || !nzchar(script))
    stop(talvenor_error("'script' must be the name of one script file."))
  threads <- resolve_threads(threads)
  if (!is.null(reference)) {
    if (!is.character(reference) || length(reference) != 1 || is.na(reference) ||
        !nzchar(reference))
      stop(talvenor_error("'reference' must be the name of one VCF file."))
    reason <- unreadable_reason(reference)
    if (is.null(reason)) reason <- not_vcf_reason(reference)
    if (!is.null(reason))
      stop(talvenor_error(sprintf("cannot read reference '%s': %s", reference, reason),
                          file = reference))
  }

  separator <- .Platform$file.sep
  # The library reads resource_path + file name, and the combined pages are
  # written from another working directory: give it an absolute path that
  # ends with the separator.
  resources <- normalizePath(resources, winslash = separator, mustWork = FALSE)
  if (!endsWith(resources, separator)) resources <- paste0(resources, separator)

  preflight_script(script, "qc")
  descriptors <- read_script(script)
  if (!is.null(reference)) descriptors <- lapply(descriptors, with_reference, reference)
  on.exit(for (d in descriptors) release_descriptor(d), add = TRUE)
  refuse_shared_outputs(descriptors, "quality_check", combined = combined, plots = plots,
                        lists = lists)
  inputs <- vapply(descriptors, function(d) as.list(d)$full_path, "")
  figures_table <- qc_figures(reference = any(vapply(descriptors, has_reference, NA)))

  check_one <- function(descriptor) with_held_outputs({
    if (lists) {
      descriptor <- with_failure_list(descriptor)
      on.exit(release_descriptor(descriptor), add = TRUE)
    }
    result <- talvenor_call("perform_quality_check", descriptor_pointer(descriptor), resources)
    if (plots) with_run_inputs(inputs, {
      draw_pages(result[[3]], figure_labels(descriptor))
      draw_manhattan_page(result[[6]])
      draw_reference_page(result[[8]])
      if (length(result) >= 9L) draw_pvalue_check_page(result[[9]], result[[7]])
    })
    figures <- read_qc_figures(result, file_label(descriptor), figures_table)
    add_summary_box(result[[2]], figures, figures_table)
    failed <- if (lists) failure_list_name(as.list(descriptor)) else NA_character_
    list(file = result[[1]], report = result[[2]], failed_markers = failed, seconds = result[[5]][1],
         memory_mb = result[[5]][2], boxplots = result[[4]], figures = figures,
         facts = study_facts(result, descriptor))
  })
  announce <- function(value, label) announce_figures(label, value$figures, figures_table, quiet)
  results <- run_files(descriptors, check_one, quiet = quiet, workers = workers,
                       threads = threads, announce = announce)

  summary <- data.frame(
    file = vapply(results, function(r) r$file, ""),
    report = vapply(results, function(r) r$report, ""),
    failed_markers = vapply(results, function(r) r$failed_markers, ""),
    seconds = vapply(results, function(r) as.numeric(r$seconds), 0),
    memory_mb = vapply(results, function(r) as.numeric(r$memory_mb), 0),
    stringsAsFactors = FALSE)
  if (!lists) summary$failed_markers <- NULL
  summary <- cbind(summary, figures_frame(lapply(results, `[[`, "figures"), figures_table))

  if (combined && length(results) > 0) {
    combined_pages <- with_run_inputs(
      inputs, write_combined_pages(results, summary, resources, separator, plots))
    attr(summary, "main") <- combined_pages$main
    attr(summary, "studies") <- combined_pages$studies
    if (!quiet) message(sprintf("talvenor: report set in %s", attr(summary, "main")))
  }
  invisible(summary)
}

# A copy of the descriptor that asks the library for the list of the
# markers that failed a check (a setting of the host, not of the script).
with_failure_list <- function(descriptor) {
  fields <- as.list(descriptor)
  properties <- fields$properties
  properties <- properties[properties[, 1] != "FAILURE_LIST", , drop = FALSE]
  fields$properties <- rbind(properties, c("FAILURE_LIST", "ON"))
  as_descriptor(fields)
}

# The combined pages go next to the reports when they all share one
# directory (so the report set can be moved as a whole), otherwise into the
# working directory, with the page of the studies side by side. Returns the
# path of main.html and the table of that page.
write_combined_pages <- function(results, summary, resources, separator, plots) {
  directories <- unique(dirname(summary$report))
  if (length(directories) == 1) {
    directory <- directories
    links <- basename(summary$report)
  } else {
    directory <- "."
    links <- summary$report
  }
  # the pages and their figures take their names together
  studies <- with_held_outputs({
    images <- if (plots) {
      draw_combined_boxplots(lapply(results, function(r) r$boxplots), directory)
    } else {
      character(0)
    }
    reports <- matrix(c(summary$file, links), ncol = 2)
    in_directory(directory, {
      tryCatch(talvenor_call("print_combined_reports", reports, images, resources, separator),
               talvenor_error = function(e) stop(named_in(e, directory)))
      studies <- studies_table(results, summary)
      figure <- if (plots) draw_studies_figure(studies, "studies_se.png")
      write_studies_page(studies, resources, figure)
      studies
    })
  })
  attr(studies, "slope") <- NULL
  list(main = if (identical(directory, ".")) "main.html" else file.path(directory, "main.html"),
       studies = studies)
}

# The descriptor with its REFERENCE set (the old one is released).
with_reference <- function(descriptor, reference) {
  settings <- as.list(descriptor)
  properties <- settings$properties
  properties <- properties[properties[, 1] != "REFERENCE", , drop = FALSE]
  settings$properties <- rbind(properties, c("REFERENCE", normalizePath(reference)))
  rebuilt <- as_descriptor(settings)
  release_descriptor(descriptor)
  rebuilt
}

has_reference <- function(descriptor) {
  properties <- as.list(descriptor)$properties
  !is.null(properties) && "REFERENCE" %in% properties[, 1]
}

in_directory <- function(directory, code) {
  old <- setwd(directory)
  on.exit(setwd(old))
  code
}

# The library writes the combined pages from within `directory` and names
# them without it; the user is told where they are.
named_in <- function(error, directory) {
  if (identical(directory, ".")) return(error)
  at <- regexpr("'(main|menu|boxplots|studies)[.]html'", error$message)
  if (at < 0) return(error)
  page <- gsub("'", "", regmatches(error$message, at), fixed = TRUE)
  regmatches(error$message, at) <- sprintf("'%s'", file.path(directory, page))
  error$file <- file.path(directory, page)
  error
}
