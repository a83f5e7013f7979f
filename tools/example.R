# The main job on the bundled example studies: a quality check of the three
# cohorts, leaving the report set (main.html and per-study reports) in output/.
# Run from the package source folder with the package installed.
library(talvenor)
output <- file.path(getwd(), "output")
dir.create(output, showWarnings = FALSE)
examples <- system.file("extdata", package = "talvenor")
file.copy(list.files(examples, full.names = TRUE), output, overwrite = TRUE)
old <- setwd(output)
on.exit(setwd(old))
if (exists("quality_check", asNamespace("talvenor"))) {
  result <- quality_check("example_script.txt")
  print(result)
  cat("Reports written to", output, "\n")
} else {
  print(read_script("example_script.txt"))
}
