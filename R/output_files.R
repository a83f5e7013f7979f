# Output files written from R: images go through the library's writer so
# that they, like every other output, take their name only when complete and
# a failed write is an error naming the file with the system's reason.

# The outputs of `code` (a file's reports and the images they show) take
# their names together when it returns; when it fails or is interrupted they
# are removed, and the results of an earlier run stay as they were.
with_held_outputs <- function(code) {
  talvenor_call("output_hold", "hold")
  done <- FALSE
  on.exit(if (!done) talvenor_call("output_hold", "drop"))
  value <- code
  done <- TRUE
  talvenor_call("output_hold", "keep")
  value
}

# Where an output written within with_held_outputs() is read before it takes
# its name.
held_output_file <- function(file) talvenor_call("output_in_progress", file)

# The files the running operation reads; no image may take one's name.
run_inputs <- new.env(parent = emptyenv())

# Evaluates `code` with `inputs` as the files that no image may replace.
with_run_inputs <- function(inputs, code) {
  previous <- run_inputs$paths
  run_inputs$paths <- normalizePath(inputs, winslash = "/", mustWork = FALSE)
  on.exit(run_inputs$paths <- previous)
  code
}

replaces_run_input <- function(file) {
  length(run_inputs$paths) > 0 &&
    normalizePath(file, winslash = "/", mustWork = FALSE) %in% run_inputs$paths
}

# The device draws into a scratch file of the session; close_png() moves it
# to `file` when the drawing was marked complete, and drops it otherwise.
png_output <- function(file, open_device) {
  if (replaces_run_input(file)) {
    # the text the library gives for a report that would replace its input
    stop(talvenor_error(sprintf("Error while opening '%s' output file.", file), file = file))
  }
  output <- new.env(parent = emptyenv())
  output$file <- file
  output$scratch <- tempfile("talvenor_", fileext = ".png")
  output$complete <- FALSE
  open_device(output$scratch)
  output$device <- grDevices::dev.cur()
  output
}

close_png <- function(output) {
  on.exit(unlink(output$scratch), add = TRUE)
  if (output$device %in% grDevices::dev.list()) grDevices::dev.off(output$device)
  if (!output$complete) return(invisible())
  if (!png_complete(output$scratch)) {
    # the device does not say why; a write next to its file does
    reason <- talvenor_call("write_probe", dirname(output$scratch), 65536)
    if (!nzchar(reason)) reason <- "the image was cut short"
    stop(talvenor_error(sprintf("Error while writing '%s' file.", output$file),
                        file = output$file, reason = reason))
  }
  talvenor_call("place_output", output$scratch, output$file)
  invisible()
}

# A PNG file ends with its IEND chunk; a device that could not write all of
# it leaves none, or a file cut short.
png_complete <- function(path) {
  size <- file.size(path)
  if (is.na(size) || size < 20) return(FALSE)
  con <- file(path, "rb")
  on.exit(close(con))
  seek(con, size - 8)
  identical(readBin(con, "raw", 8), as.raw(c(0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82)))
}
