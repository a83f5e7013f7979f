#!/bin/bash
# Selection of independent markers and sampling of common markers, each
# against mawk passes over the same inputs measured in the same run (the
# streaming floor):
#   selection: MARKERS markers on 22 chromosomes with LD files holding
#     2 x MARKERS pairs (headerless, one file per chromosome); reference: one
#     mawk pass over the GWAS file and every LD file. Target: within 3 x.
#   sampling: 5 studies of MARKERS lines each (95 % shared markers, 10 %
#     failing the quality filter); reference: the passes the sampling makes,
#     done by mawk: one filtering pass per study, then one copying pass per
#     group and study (1000 line numbers each). Target: within 2 x.
#
# Usage: bench/selection.sh [MARKERS] [WORKDIR] [selection|sampling|all]
# Needs talvenor installed (R_LIBS) and mawk.
set -euo pipefail
MARKERS=${1:-10000000}
WORK=${2:-/tmp/selection_bench}
PART=${3:-all}
HERE=$(cd "$(dirname "$0")" && pwd)
BENCH_DIR=$WORK
source "$HERE/common.sh"
mkdir -p "$WORK"
cd "$WORK"

if [ "$PART" != sampling ]; then
# --- selection data --------------------------------------------------------
GWAS=$WORK/gwas_$MARKERS.txt
if [ ! -s "$GWAS" ]; then
  mawk -v n="$MARKERS" 'BEGIN {
    srand(3); print "SNP\tCHR\tPOS\tEA\tNEA\tBETA\tSE\tP"
    per = int(n / 22); id = 0
    for (c = 1; c <= 22; c++) {
      m = c < 22 ? per : n - id
      for (i = 0; i < m; i++) {
        id++
        p = rand(); if (rand() < 0.01) p = "NA"; else p = sprintf("%.4g", p ^ 3)
        printf "rs%d\t%d\t%d\tA\tG\t%.4f\t%.4f\t%s\n", id, c, i * 150 + 1, rand() - 0.5,
          0.01 + rand() * 0.1, p
      }
    }
  }' > "$GWAS"
fi
if [ ! -s "$WORK/ld_${MARKERS}_22.txt" ]; then
  # Two pairs per marker, with neighbours up to 30 markers away.
  mawk -v n="$MARKERS" -v dir="$WORK" 'BEGIN {
    srand(5); per = int(n / 22); id = 0
    for (c = 1; c <= 22; c++) {
      m = c < 22 ? per : n - id
      file = dir "/ld_" n "_" c ".txt"
      for (i = 1; i <= m; i++) {
        for (k = 0; k < 2; k++) {
          j = i + 1 + int(rand() * 30); if (j > m) j = m
          printf "rs%d rs%d %.3f\n", id + i, id + j, rand() ^ 2 > file
        }
      }
      close(file); id += m
    }
  }'
fi
SCRIPT=$WORK/select_script.txt
{
  echo "MARKER SNP"; echo "PVALUE P"; echo "LD 0.3"
  for c in $(seq 1 22); do echo "LD_FILE $c $WORK/ld_${MARKERS}_$c.txt"; done
  echo "PREFIX $WORK/independent_"; echo "PROCESS $GWAS"
} > "$SCRIPT"

echo "selection: $MARKERS markers, $((2 * MARKERS)) LD pairs"
bench_time "talvenor selection" Rscript -e "library(talvenor); invisible(select_independent('$SCRIPT', quiet = TRUE))"
bench_time "mawk pass over the same inputs" bash -c "
  mawk -F'\t' 'NR > 1 && \$8 != \"NA\" { n++ } END { print n }' '$GWAS'
  mawk '\$3 >= 0.3 { n++ } END { print n }' $WORK/ld_${MARKERS}_*.txt"
echo "selection / mawk: $(ratio "$BENCH_talvenor_selection" "$BENCH_mawk_pass_over_the_same_inputs") (target <= 3)"
echo "kept: $(($(wc -l < "$WORK/independent_gwas_$MARKERS.txt") - 1)) of $MARKERS"
fi
[ "$PART" = selection ] && exit 0

# --- sampling data ---------------------------------------------------------
STUDIES=()
for s in 1 2 3 4 5; do
  STUDY=$WORK/study${s}_$MARKERS.txt
  STUDIES+=("$STUDY")
  if [ ! -s "$STUDY" ]; then
    mawk -v n="$MARKERS" -v s="$s" 'BEGIN {
      srand(20 + s); print "SNP\tCHR\tPOS\tEA\tNEA\tEAF\tINFO\tBETA\tSE\tP"
      for (i = 1; i <= n; i++) {
        id = rand() < 0.05 ? "s" s "_" i : "rs" i
        info = rand() < 0.1 ? rand() * 0.3 : 0.3 + rand() * 0.7
        printf "%s\t%d\t%d\tA\tG\t%.4f\t%.3f\t%.4f\t%.4f\t%.4g\n", id, 1 + int(i * 22 / n), i,
          rand(), info, rand() - 0.5, 0.01 + rand() * 0.1, rand()
      }
    }' > "$STUDY"
  fi
done
SAMPLE_SCRIPT=$WORK/sample_script.txt
{
  echo "MARKER SNP"; echo "FREQLABEL EAF"; echo "IMP_QUALITY INFO"
  echo "PREFIX $WORK/re"
  for f in "${STUDIES[@]}"; do echo "PROCESS $f"; done
} > "$SAMPLE_SCRIPT"
# 1000 line numbers per group for the reference copies.
mawk -v n="$MARKERS" 'BEGIN { srand(9); for (k = 0; k < 1000; k++) print 2 + int(rand() * n) }' \
  > "$WORK/sample_lines.txt"
REFERENCE=$WORK/sampling_reference.sh
{
  echo "set -e"
  for f in "${STUDIES[@]}"; do
    echo "mawk -F'\t' 'NR > 1 && \$7 != \"NA\" && \$7 >= 0.3 && \$6 != \"NA\" { n++ } END { print n }' '$f'"
  done
  for g in 1 2 3 4; do
    for f in "${STUDIES[@]}"; do
      echo "mawk 'NR == FNR { keep[\$1]; next } FNR == 1 || FNR in keep' '$WORK/sample_lines.txt' '$f' > '$WORK/reference_copy.txt'"
    done
  done
} > "$REFERENCE"

echo "sampling: 5 studies of $MARKERS lines"
bench_time "talvenor sampling" Rscript -e "library(talvenor); set.seed(1); invisible(sample_common_markers('$SAMPLE_SCRIPT', quiet = TRUE))"
bench_time "mawk passes of the sampling" bash "$REFERENCE"
echo "sampling / mawk: $(ratio "$BENCH_talvenor_sampling" "$BENCH_mawk_passes_of_the_sampling") (target <= 2)"
