#!/bin/bash
# What the checks across columns (p against effect and standard error,
# variants listed twice) cost the quality check: the library of this tree
# against the same tree with the checks switched off (built side by side
# from a copy), both timed on one generated file in alternating rounds, and
# the tree's library once more with the list of failed markers written.
# Target: qc / qc without the checks <= 1.25.
#
# Usage: [ROUNDS=3] [THREADS=4] [GWAS_FILE=...] bench/consistency_checks.sh [LINES] [WORKDIR]
set -euo pipefail
LINES=${1:-10000000}
WORK=${2:-$(mktemp -d)}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
THREADS=${THREADS:-4}
mkdir -p "$WORK/with" "$WORK/without"
cd "$WORK"

# GWAS_FILE: a file of generate_gwas.R made earlier (its columns are assumed)
FILE=${GWAS_FILE:-$WORK/gwas_$LINES.txt}
[ -s "$FILE" ] || Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 1

build() {  # build DIR [off]
  local source
  source=$(mktemp -d)
  (cd "$ROOT" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf -) | tar -xf - -C "$source"
  if [ "${2:-}" = off ]; then
    sed -i '/^void Analyzer::initialize_consistency_checks() {$/a\  return;' \
      "$source/src/qc/analyzer_derived.cpp"
    grep -A1 '^void Analyzer::initialize_consistency_checks() {$' \
      "$source/src/qc/analyzer_derived.cpp" | grep -q '^  return;$'
  fi
  MAKEFLAGS=-j4 R CMD INSTALL --no-docs --library="$1" "$source" > "$1/install.log" 2>&1
  rm -rf "$source"
}
# REUSE=1 keeps the two libraries of an earlier run in WORKDIR
if [ "${REUSE:-0}" != 1 ] || [ ! -d "$WORK/with/talvenor" ] || [ ! -d "$WORK/without/talvenor" ]; then
  build "$WORK/with"
  build "$WORK/without" off
fi

cat > "$WORK/script.txt" <<SCRIPT
MARKER SNPID
CHR CHR
POSITION POS
ALLELE EA NEA
STRAND STRAND
EFFECT BETA
STDERR SE
PVALUE P
FREQLABEL EAF
HWE_PVAL HWE_P
CALLRATE CALLRATE
N N
IMPUTED IMPUTED
USED_FOR_IMP USED_FOR_IMP
IMP_QUALITY INFO
PREFIX $WORK/bench_
PROCESS $FILE
SCRIPT

# Elapsed seconds of the library call alone (R start-up left out); with
# "lists" the descriptor asks for the list of failed markers.
qc_seconds() {
  R_LIBS="$1" Rscript -e "library(talvenor); d <- read_script('$WORK/script.txt')[[1]]
    if ('${2:-}' == 'lists') d <- talvenor:::with_failure_list(d)
    invisible(talvenor:::talvenor_call('set_library_threads', ${THREADS}L))
    r <- paste0(system.file('resources', package = 'talvenor'), '/')
    t <- system.time(x <- talvenor:::talvenor_call('perform_quality_check',
                                                   talvenor:::descriptor_pointer(d), r))
    cat(t[['elapsed']], '\n')"
}

echo "cores $(nproc), library threads $THREADS"
cat "$FILE" > /dev/null
ROUNDS=${ROUNDS:-3}
RESULTS=$(mktemp)
for round in $(seq "$ROUNDS"); do
  echo "$round without $(qc_seconds "$WORK/without")" >> "$RESULTS"
  echo "$round with $(qc_seconds "$WORK/with")" >> "$RESULTS"
  echo "$round lists $(qc_seconds "$WORK/with" lists)" >> "$RESULTS"
done
awk -v rounds="$ROUNDS" -v n="$LINES" '
  { t[$1, $2] = $3 }
  function median(v, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (r = 1; r <= rounds; r++) {
      a[r] = t[r, "without"]; b[r] = t[r, "with"]; c[r] = t[r, "lists"]
      q[r] = b[r] / a[r]; l[r] = c[r] / a[r]
      printf "round %d: without %.2f s, with %.2f s, with lists %.2f s, ratio %.3f\n", r, a[r], b[r], c[r], q[r]
    }
    printf "lines %d; %d rounds, medians\n", n, rounds
    printf "quality check without the checks    %8.2f s\n", median(a, rounds)
    printf "quality check with the checks       %8.2f s\n", median(b, rounds)
    printf "with the checks and the list        %8.2f s\n", median(c, rounds)
    printf "ratio with / without                %8.3f (target <= 1.25)\n", median(q, rounds)
    printf "ratio with the list / without       %8.3f\n", median(l, rounds)
  }' "$RESULTS"
rm -f "$RESULTS"
