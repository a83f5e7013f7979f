#!/usr/bin/env bash
# Runs every test: the C++ unit tests and the R test suite, against a fresh
# build of the package in a private library. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${TALVENOR_TEST_DIR:-$(mktemp -d)}"
jobs="$(nproc 2>/dev/null || echo 2)"
mkdir -p "$work/lib" "$work/src"

# the library's banner carries the package version
description_version=$(sed -n 's/^Version: *//p' "$root/DESCRIPTION")
grep -q "TALVENOR_VERSION \"$description_version\"" "$root/src/base/version.h" \
  || { echo "src/base/version.h does not hold version $description_version"; exit 1; }

echo "== building the package"
# build from the tracked and new files only, never from stale objects
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - 2>/dev/null) \
  | tar -xf - -C "$work/src"
MAKEFLAGS="-j$jobs" R CMD INSTALL --no-docs --library="$work/lib" "$work/src" > "$work/install.log" 2>&1 \
  || { cat "$work/install.log"; exit 1; }

echo "== C++ unit tests"
cmake -S "$work/src/tests/cpp" -B "$work/cpp" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cpp" -j "$jobs" > "$work/cpp-build.log" 2>&1 || { cat "$work/cpp-build.log"; exit 1; }
# a private temporary folder: runs of other worktrees write files of the same names
mkdir -p "$work/tmp"
(cd "$work/cpp" && TEST_TMPDIR="$work/tmp/" ctest --output-on-failure)

echo "== R tests"
cd "$work/src/tests/testthat"
R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" Rscript -e '
  library(testthat)
  library(talvenor)
  result <- as.data.frame(test_dir(".", reporter = ProgressReporter$new(show_praise = FALSE),
                                   stop_on_failure = FALSE, package = "talvenor", load_package = "installed"))
  failed <- sum(result$failed) + sum(result$error)
  cat(sprintf("\ntestthat: %d passed, %d failed, %d skipped\n",
              sum(result$passed), failed, sum(result$skipped)))
  quit(status = if (failed > 0) 1 else 0)
'
