#!/bin/bash
# What the Manhattan plot costs the quality check: the library of this tree
# against the same tree with the Manhattan collector switched off (built
# side by side from a copy), both timed on one generated file, in
# alternating rounds; then the size of the figure's data and the time R
# takes to draw it.
# Target: qc / qc without the collector <= 1.05.
#
# CLOCK=cpu times the processor seconds of the call instead: with
# TALVENOR_THREADS=1 that is the work itself, which a busy machine disturbs
# far less than it disturbs the elapsed time.
#
# Usage: [ROUNDS=3] [CLOCK=elapsed|cpu] [TALVENOR_THREADS=N] bench/manhattan.sh [LINES] [WORKDIR]
set -euo pipefail
LINES=${1:-10000000}
WORK=${2:-$(mktemp -d)}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
mkdir -p "$WORK/with" "$WORK/without"
cd "$WORK"

FILE=$WORK/gwas_$LINES.txt
[ -s "$FILE" ] || Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 1

build() {  # build DIR [off]
  local source
  source=$(mktemp -d)
  (cd "$ROOT" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf -) | tar -xf - -C "$source"
  if [ "${2:-}" = off ]; then
    # the collector is made only when all three columns are there
    sed -i 's/^  if (chromosome == nullptr || position == nullptr || pvalue == nullptr) return;/  return;/' \
      "$source/src/qc/analyzer_derived.cpp"
    grep -q '^  return;$' "$source/src/qc/analyzer_derived.cpp"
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

# Elapsed seconds of the library call alone (R start-up left out). Not the
# processor time: the thread pool's waiting workers count in it, so that
# any time the reading thread spends shows several times over.
qc_seconds() {
  R_LIBS="$1" Rscript -e "library(talvenor); d <- read_script('$WORK/script.txt')[[1]]
    r <- paste0(system.file('resources', package = 'talvenor'), '/')
    t <- system.time(talvenor:::talvenor_call('perform_quality_check',
                                              talvenor:::descriptor_pointer(d), r))
    cat(if ('$CLOCK' == 'cpu') t[['user.self']] + t[['sys.self']] else t[['elapsed']], '\n')"
}
CLOCK=${CLOCK:-elapsed}
echo "cores: $(nproc); library threads: ${TALVENOR_THREADS:-default}; clock: $CLOCK"

cat "$FILE" > /dev/null
ROUNDS=${ROUNDS:-3}
RESULTS=$(mktemp)
for round in $(seq "$ROUNDS"); do
  echo "$round without $(qc_seconds "$WORK/without")" >> "$RESULTS"
  echo "$round with $(qc_seconds "$WORK/with")" >> "$RESULTS"
done
awk -v rounds="$ROUNDS" -v n="$LINES" '
  { t[$1, $2] = $3 }
  function median(v, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (r = 1; r <= rounds; r++) {
      a[r] = t[r, "without"]; b[r] = t[r, "with"]; q[r] = b[r] / a[r]
      printf "round %d: without %.2f s, with %.2f s, ratio %.3f\n", r, a[r], b[r], q[r]
    }
    printf "lines %d; %d rounds, medians\n", n, rounds
    printf "quality check without the collector %8.2f s\n", median(a, rounds)
    printf "quality check with the collector    %8.2f s\n", median(b, rounds)
    printf "ratio with / without                %8.3f (target <= 1.05)\n", median(q, rounds)
  }' "$RESULTS"
rm -f "$RESULTS"

R_LIBS="$WORK/with" Rscript -e "library(talvenor); d <- read_script('$WORK/script.txt')[[1]]
  r <- paste0(system.file('resources', package = 'talvenor'), '/')
  m <- talvenor:::talvenor_call('perform_quality_check', talvenor:::descriptor_pointer(d), r)[[6]]
  setwd('$WORK')
  t <- system.time(talvenor:::draw_manhattan_page(m))[['elapsed']]
  cat(sprintf('Manhattan points %d of %d markers (%.1f kB of data); drawn in %.2f s\n',
              length(m\$log10p), as.integer(m\$markers),
              as.numeric(object.size(m)) / 1024, t))"
