#!/bin/bash
# Annotation of generated markers (sorted by chromosome and position, on 23
# chromosomes) against gene-sized regions, with the default deviations
# 0, 100000, 250000, against references measured in the same run:
#   bedtools window -w 250000 on the same markers and regions as BED files
#     (the tool users reach for; its output goes to /dev/null),
#   mawk writing every line of the marker file back (the streaming floor).
# Targets: annotation faster than bedtools window, at most 2 x the mawk pass.
#
# Usage: bench/annotation.sh [MARKERS] [REGIONS] [WORKDIR]
# Needs talvenor installed (R_LIBS), mawk, and bedtools (apt-get install
# bedtools; used only here).
set -euo pipefail
MARKERS=${1:-10000000}
REGIONS=${2:-60000}
WORK=${3:-/tmp/annotation_bench}
HERE=$(cd "$(dirname "$0")" && pwd)
BENCH_DIR=$WORK
source "$HERE/common.sh"
mkdir -p "$WORK"
cd "$WORK"

INPUT=$WORK/markers_$MARKERS.txt
GENES=$WORK/genes_$REGIONS.txt
# Approximate lengths of the human chromosomes 1-22 and X (Mb); positions are
# spread evenly, as on a genotyping array.
LENGTHS="249 243 198 190 181 171 159 145 138 134 135 133 114 107 102 90 83 80 59 64 47 51 156"
if [ ! -s "$INPUT" ]; then
  mawk -v n="$MARKERS" -v lengths="$LENGTHS" 'BEGIN {
    srand(7); k = split(lengths, L, " "); total = 0
    for (c = 1; c <= k; c++) total += L[c]
    print "SNP\tCHR\tPOS\tEA\tNEA\tBETA\tSE\tP"
    id = 0
    for (c = 1; c <= k; c++) {
      m = int(n * L[c] / total); if (c == k) m = n - id
      step = L[c] * 1000000 / m
      for (i = 0; i < m; i++) {
        id++
        printf "rs%d\t%d\t%d\tA\tG\t%.4f\t%.4f\t%.4g\n", id, c, int(i * step + rand() * step) + 1,
          rand() - 0.5, 0.01 + rand() * 0.1, rand()
      }
    }
  }' > "$INPUT"
fi
if [ ! -s "$GENES" ]; then
  mawk -v n="$REGIONS" -v lengths="$LENGTHS" 'BEGIN {
    srand(11); k = split(lengths, L, " "); total = 0
    for (c = 1; c <= k; c++) total += L[c]
    print "GENE\tCHROM\tSTART\tEND"
    for (g = 1; g <= n; g++) {
      r = rand() * total
      for (c = 1; c < k && r > L[c]; c++) r -= L[c]
      start = int(r * 1000000) + 1
      # gene-sized: mostly 2-60 kb, a tail up to a few hundred kb
      len = int(exp(7.5 + rand() * 3.5 + (rand() < 0.1 ? rand() * 2 : 0)))
      printf "G%d\t%d\t%d\t%d\n", g, c, start, start + len
    }
  }' > "$GENES"
fi
# The same data as BED (0-based half-open), for bedtools.
[ -s "$INPUT.bed" ] || mawk 'NR > 1 { print $2 "\t" $3 - 1 "\t" $3 "\t" $1 }' "$INPUT" > "$INPUT.bed"
[ -s "$GENES.bed" ] || mawk 'NR > 1 { print $2 "\t" $3 - 1 "\t" $4 "\t" $1 }' "$GENES" > "$GENES.bed"

cat > "$WORK/script.txt" <<EOF
MARKER SNP
CHR CHR
POSITION POS
REGIONS_FILE $GENES
REGION_NAME GENE
REGION_CHR CHROM
REGION_START START
REGION_END END
PREFIX $WORK/annotated_
PROCESS $INPUT
EOF
cat > "$WORK/script_append.txt" <<EOF
MARKER SNP
CHR CHR
POSITION POS
REGIONS_FILE $GENES
REGION_NAME GENE
REGION_CHR CHROM
REGION_START START
REGION_END END
REGIONS_APPEND ON
PREFIX $WORK/appended_
PROCESS $INPUT
EOF

echo "markers: $MARKERS, regions: $REGIONS"
bench_time annotation Rscript -e "library(talvenor); annotate_gwas('$WORK/script.txt', quiet = TRUE)"
bench_time annotation_append Rscript -e "library(talvenor); annotate_gwas('$WORK/script_append.txt', quiet = TRUE)"
bench_time mawk_copy sh -c "mawk '{ print }' '$INPUT' > '$WORK/mawk_copy.txt'"
if command -v bedtools > /dev/null; then
  bench_time bedtools_window sh -c "bedtools window -w 250000 -a '$INPUT.bed' -b '$GENES.bed' > /dev/null"
  echo "annotation / bedtools window:        $(ratio "$BENCH_annotation" "$BENCH_bedtools_window")"
  echo "annotation (append) / bedtools:      $(ratio "$BENCH_annotation_append" "$BENCH_bedtools_window")"
else
  echo "bedtools not installed: no bedtools reference"
fi
echo "annotation / mawk copy:              $(ratio "$BENCH_annotation" "$BENCH_mawk_copy")"
echo "annotation (append) / mawk copy:     $(ratio "$BENCH_annotation_append" "$BENCH_mawk_copy")"
