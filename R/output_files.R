# Output files written from R: images go through the library's writer so
# that they, like every other output, take their name only when complete and
# a failed write is an error naming the file with the system's reason.

# The device draws into a scratch file of the session; close_png() moves it
# to `file` when the drawing was marked complete, and drops it otherwise.
png_output <- function(file, open_device) {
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
    stop(talvenor_error(sprintf("Error while writing '%s' file: the image was cut short.",
                                output$file), file = output$file))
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
