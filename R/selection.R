# Selection of markers that are independent by LD.

# One row per file and chromosome: the markers read and the markers kept.
select_independent <- function(script = NULL, threads = NULL, quiet = FALSE, files = NULL) {
  threads <- resolve_threads(threads)
  script <- script_for(script, files, "independent", quiet)
  preflight_script(script, "independent")
  descriptors <- read_script(script)
  on.exit(lapply(descriptors, release_descriptor), add = TRUE)
  refuse_shared_outputs(descriptors, "select_independent")
  label <- function(d) as.list(d)$full_path
  counts <- run_files(descriptors, function(d) independize_file(d, quiet),
                      label = label, quiet = quiet, threads = threads,
                      announce = function(rows, name) {
    if (!quiet) message(sprintf("talvenor: %s: %s markers read, %s independent kept", name,
                                format_count(sum(rows$before)), format_count(sum(rows$after))))
  })
  invisible(do.call(rbind, counts))
}

independize_file <- function(descriptor, quiet) {
  # The library reports each chromosome's counts on the console, before and
  # after pruning; they are taken from there rather than counted again.
  progress <- character()
  sink_to <- textConnection("progress", "w", local = TRUE)
  sink(sink_to)
  tryCatch(
    talvenor_call("perform_snps_independization", descriptor_pointer(descriptor)),
    finally = {
      sink()
      close(sink_to)
      if (!quiet && length(progress) > 0) message(paste(progress, collapse = "\n"))
    })
  d <- as.list(descriptor)
  prefix <- d$properties[d$properties[, 1] == "PREFIX", 2]
  counts <- parse_progress(progress)
  data.frame(file = rep(d$full_path, nrow(counts)),
             output = rep(paste0(prefix, d$name), nrow(counts)),
             counts, stringsAsFactors = FALSE)
}

# Lines come in pairs per chromosome: "<name> <before>" then "<name> <after>".
# The name may itself hold spaces, the count never does.
parse_progress <- function(lines) {
  if (length(lines) %% 2 != 0) stop("unexpected progress output of the selection", call. = FALSE)
  chromosome <- sub(" [0-9]+$", "", lines)
  count <- as.numeric(sub("^.* ", "", lines))
  before <- seq(1, by = 2, length.out = length(lines) %/% 2)
  data.frame(chromosome = chromosome[before], before = count[before],
             after = count[before + 1], stringsAsFactors = FALSE)
}
