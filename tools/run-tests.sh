#!/usr/bin/env bash
# Runs every test: the C++ unit tests, the R test suite and R CMD check of the
# built package, against a fresh build in a private library. Exits non-zero
# on any failure; the last line is the test summary. Its scratch folder is
# removed at the end unless TALVENOR_TEST_DIR names one to keep.
# TALVENOR_SKIP_CHECK=1 leaves out R CMD check (a quicker round while working).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# at most 8 jobs: the machine is shared with other runs
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
check_pid=""
keep_work="${TALVENOR_TEST_DIR:+yes}"
work="${TALVENOR_TEST_DIR:-$(mktemp -d)}"
finish() {
  if [ -n "$check_pid" ]; then kill "$check_pid" 2>/dev/null || true; wait "$check_pid" 2>/dev/null || true; fi
  if [ -z "$keep_work" ]; then rm -rf "$work"; fi
}
trap finish EXIT
mkdir -p "$work/lib" "$work/src" "$work/tmp"
# the R tests' own temporary files live under the scratch folder too
export TMPDIR="$work/tmp"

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

# R CMD check runs beside the unit tests, on a tarball built from the same copy
check_status="$work/check.status"
if [ "${TALVENOR_SKIP_CHECK:-0}" != 1 ]; then
  (
    mkdir -p "$work/check"
    cd "$work/check"
    status=0
    R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" R CMD build "$work/src" > build.log 2>&1 || status=1
    if [ "$status" = 0 ]; then
      _R_CHECK_FORCE_SUGGESTS_=false R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" \
        R CMD check --no-manual --no-tests talvenor_*.tar.gz > check.log 2>&1 || true
      if grep -qE "^Status: .*(ERROR|WARNING)" check.log || ! grep -q "^Status:" check.log; then
        status=1
      fi
    fi
    echo "$status" > "$check_status"
  ) &
  check_pid=$!
fi

echo "== C++ unit tests"
cmake -S "$work/src/tests/cpp" -B "$work/cpp" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cpp" -j "$jobs" > "$work/cpp-build.log" 2>&1 || { cat "$work/cpp-build.log"; exit 1; }
# a private temporary folder: runs of other worktrees write files of the same names
mkdir -p "$work/tmp"
(cd "$work/cpp" && TEST_TMPDIR="$work/tmp/" ctest --output-on-failure)

echo "== R tests"
cd "$work/src/tests/testthat"
export TALVENOR_SUMMARY="$work/summary.txt"
# the snapshot tests of the reports and messages run here too (testthat skips them on CRAN)
export NOT_CRAN=true
set +e
R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" Rscript -e '
  library(testthat)
  library(talvenor)
  result <- as.data.frame(test_dir(".", reporter = ProgressReporter$new(show_praise = FALSE),
                                   stop_on_failure = FALSE, package = "talvenor", load_package = "installed"))
  failed <- sum(result$failed) + sum(result$error)
  writeLines(sprintf("testthat: %d passed, %d failed, %d skipped",
                     sum(result$passed), failed, sum(result$skipped)),
             Sys.getenv("TALVENOR_SUMMARY"))
  quit(status = if (failed > 0) 1 else 0)
' 2>&1
tests_status=$?
set -e
cd "$root"

status=$tests_status
if [ -n "$check_pid" ]; then
  wait "$check_pid" || true
  check_pid=""
  echo "== R CMD check"
  if [ "$(cat "$check_status" 2>/dev/null)" != 0 ]; then
    cat "$work/check/build.log" "$work/check/check.log" 2>/dev/null || true
    echo "R CMD check reported an ERROR or WARNING"
    status=1
  else
    grep -E "^\* checking.*(NOTE)$|^Status:" "$work/check/check.log"
  fi
fi
# the test summary last, where runners' closing lines are read
echo
cat "$work/summary.txt" 2>/dev/null || echo "testthat: 0 passed, 1 failed, 0 skipped"
exit "$status"
