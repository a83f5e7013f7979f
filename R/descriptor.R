# Descriptors: the processing instructions of one input file, held by the
# library and reached from R through an external pointer.

new_descriptor <- function(pointer) {
  reg.finalizer(pointer, release_pointer, onexit = TRUE)
  structure(list(pointer = pointer), class = "talvenor_descriptor")
}

release_pointer <- function(pointer) {
  .Call("delete_descriptor", pointer, PACKAGE = "talvenor")
  invisible(NULL)
}

descriptor_pointer <- function(x) {
  if (!inherits(x, "talvenor_descriptor")) stop(talvenor_error("not a talvenor descriptor"))
  x$pointer
}

read_script <- function(script, path_separator = .Platform$file.sep) {
  pointers <- talvenor_call("process_script", script, path_separator)
  lapply(pointers, new_descriptor)
}

release_descriptor <- function(x) {
  release_pointer(descriptor_pointer(x))
}

as.list.talvenor_descriptor <- function(x, ...) {
  talvenor_call("Descriptor2Robj", descriptor_pointer(x))
}

as_descriptor <- function(x) {
  new_descriptor(talvenor_call("Robj2Descriptor", x))
}

print.talvenor_descriptor <- function(x, ...) {
  d <- as.list(x)
  cat("<talvenor descriptor>", d$full_path, "\n")
  if (!is.null(d$abbreviation)) cat("  abbreviation:", d$abbreviation, "\n")
  if (!is.null(d$columns)) {
    changed <- d$columns[d$columns[, 1] != d$columns[, 2], , drop = FALSE]
    if (nrow(changed) > 0)
      cat("  columns:", paste0(changed[, 1], "=", changed[, 2], collapse = ", "), "\n")
  }
  if (!is.null(d$properties)) {
    shown <- d$properties[d$properties[, 1] != d$properties[, 2], , drop = FALSE]
    if (nrow(shown) > 0)
      cat("  properties:", paste0(shown[, 1], "=", shown[, 2], collapse = ", "), "\n")
  }
  if (!is.null(d$thresholds)) {
    values <- vapply(d$thresholds[[2]], function(v) paste(format(v), collapse = " "), "")
    cat("  thresholds:", paste0(d$thresholds[[1]], "=", values, collapse = ", "), "\n")
  }
  invisible(x)
}
