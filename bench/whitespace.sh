#!/bin/bash
# Whitespace reading: the quality check and formatting of the generated
# 16-column file, separated by tabs and by single spaces, with two builds of
# the package: BEFORE (a library without the blank-run rule) and AFTER (this
# one). Single-spaced files must read as fast as before; the tab file is the
# control. Every command runs once per round, in turn, and the ratios
# AFTER / BEFORE are taken within a round; the median over rounds is printed.
#
# Usage: BEFORE_LIB=... AFTER_LIB=... [ROUNDS=5] bench/whitespace.sh [LINES] [WORKDIR]
set -euo pipefail
LINES=${1:-2000000}
WORK=${2:-$(mktemp -d)}
HERE=$(cd "$(dirname "$0")" && pwd)
: "${BEFORE_LIB:?a library holding the package before the change}"
: "${AFTER_LIB:?a library holding the package after the change}"
mkdir -p "$WORK"
cd "$WORK"

TAB=$WORK/gwas_$LINES.txt
SPACE=$WORK/gwas_${LINES}_space.txt
[ -s "$TAB" ] || R_LIBS=$AFTER_LIB Rscript "$HERE/generate_gwas.R" "$LINES" "$TAB" 1
[ -s "$SPACE" ] || tr '\t' ' ' < "$TAB" > "$SPACE"

columns="MARKER SNPID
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
IMP_QUALITY INFO"
for kind in tab space; do
  file=$TAB; separator=TAB
  if [ "$kind" = space ]; then file=$SPACE; separator=WHITESPACE; fi
  printf '%s\nSEPARATOR %s\nPREFIX %s/qc_%s_\nPROCESS %s\n' "$columns" "$separator" "$WORK" \
    "$kind" "$file" > "qc_$kind.txt"
  printf '%s\nSEPARATOR %s\nGENOMICCONTROL ON\nPREFIX %s/fmt_%s_\nPROCESS %s\n' "$columns" \
    "$separator" "$WORK" "$kind" "$file" > "fmt_$kind.txt"
done

seconds() {
  /usr/bin/time -f "%e" -o "$WORK/time.txt" bash -c "$1" > /dev/null 2>> "$WORK/stderr.txt"
  cat "$WORK/time.txt"
}
RESOURCES="paste0(system.file('resources', package = 'talvenor'), '/')"
qc() {
  echo "R_LIBS=$1 Rscript -e \"library(talvenor); d <- read_script('$WORK/qc_$2.txt')[[1]];
    invisible(talvenor:::talvenor_call('perform_quality_check',
      talvenor:::descriptor_pointer(d), $RESOURCES))\""
}
fmt() {
  echo "R_LIBS=$1 Rscript -e \"library(talvenor); invisible(format_gwas('$WORK/fmt_$2.txt', quiet = TRUE))\""
}

cat "$TAB" "$SPACE" > /dev/null
ROUNDS=${ROUNDS:-5}
RESULTS=$WORK/results.txt
: > "$RESULTS"
for round in $(seq "$ROUNDS"); do
  for kind in tab space; do
    for op in qc fmt; do
      echo "$round ${op}_$kind before $(seconds "$($op "$BEFORE_LIB" "$kind")")" >> "$RESULTS"
      echo "$round ${op}_$kind after $(seconds "$($op "$AFTER_LIB" "$kind")")" >> "$RESULTS"
    done
  done
done

echo "$LINES lines, $(nproc) cores, $ROUNDS rounds; seconds are medians, ratios medians of per-round ratios"
# The reader alone, in one process: the part of the work the rule touches.
SRC=$HERE/../src
g++ -std=c++17 -O2 -DTALVENOR_HAVE_LIBDEFLATE -I"$SRC" -I"$(R RHOME)/include" -I/usr/share/R/include \
  "$HERE/blank_runs.cpp" "$SRC"/io/*.cpp "$SRC"/base/exception.cpp "$SRC"/base/text.cpp \
  "$SRC"/base/thread_pool.cpp "$SRC"/base/progress.cpp "$SRC"/host/platform.cpp \
  -L"$(R RHOME)/lib" -lR -lz -ldeflate -lpthread -o "$WORK/blank_runs"
R_HOME=$(R RHOME) LD_LIBRARY_PATH=$(R RHOME)/lib "$WORK/blank_runs" "$SPACE" "$ROUNDS"
awk '
  { t[$1, $2, $3] = $4; rounds[$1] = 1; cases[$2] = 1 }
  function median(v, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (c in cases) {
      k = 0
      for (r in rounds) { k++; b[k] = t[r, c, "before"]; a[k] = t[r, c, "after"]; q[k] = a[k] / b[k] }
      printf "%-10s before %7.2f s  after %7.2f s  after/before %.3f\n", c, median(b, k), median(a, k), median(q, k)
    }
  }' "$RESULTS" | sort
