#!/bin/bash
# Annotation of generated markers (sorted by chromosome and position, on 23
# chromosomes) against gene-sized regions, with the default deviations
# 0, 100000, 250000, against references measured in the same run:
#   bedtools window -w 250000 on the same markers and regions as BED files
#     (the tool users reach for; its output goes to /dev/null),
#   mawk writing every line of the marker file back (the streaming floor).
#   cat copying the output just written to a new file (the floor of writing
#     that many bytes to this file system).
# Both layouts (the bins alone, and appended to the marker lines) run at 1,
# 2, 4 and 8 threads (up to the cores), their outputs compared. The start of
# R with the package loaded is measured too and subtracted from the R
# timings: no thread count can change it. Commands
# alternate within each of ROUNDS rounds (default 3); figures are medians,
# in a fresh mktemp folder (TMPDIR=/dev/shm leaves the disk out).
# Targets: annotation faster than bedtools window, at most 2 x the mawk pass,
# at 4 threads at least 2.5 x faster than at 1.
#
# Usage: [ROUNDS=3] bench/annotation.sh [MARKERS] [REGIONS]
# Needs talvenor installed (R_LIBS), mawk, and bedtools (apt-get install
# bedtools; used only here).
set -euo pipefail
MARKERS=${1:-10000000}
REGIONS=${2:-60000}
ROUNDS="${ROUNDS:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
CORES=$(nproc)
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

THREADS=()
for t in 1 2 4 8; do [ "$t" -le "$CORES" ] && THREADS+=("$t"); done
annotate_cmd() {
  Rscript -e "suppressMessages(library(talvenor)); invisible(annotate_gwas('$WORK/$1.txt', quiet = TRUE, threads = $2))"
}
mawk_cmd() { mawk '{ print }' "$INPUT" > "$WORK/mawk_copy.txt"; }
start_cmd() { Rscript -e "suppressMessages(library(talvenor))"; }
floor_cmd() { cat "$WORK/$1" > "$WORK/floor_copy.txt"; }
bedtools_cmd() { bedtools window -w 250000 -a "$INPUT.bed" -b "$GENES.bed" > /dev/null; }
HAVE_BEDTOOLS=0
command -v bedtools > /dev/null && HAVE_BEDTOOLS=1
export WORK INPUT GENES
export -f annotate_cmd mawk_cmd start_cmd floor_cmd bedtools_cmd
# measure NAME COMMAND...: appends "NAME seconds kilobytes" to times.txt
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$WORK/one.time" bash -c "$*" > /dev/null 2>> "$WORK/stderr.txt"
  echo "$name $(cat "$WORK/one.time")" >> "$WORK/times.txt"
}
: > "$WORK/times.txt"
echo "markers: $MARKERS, regions: $REGIONS; cores: $CORES; rounds: $ROUNDS"
for round in $(seq "$ROUNDS"); do
  measure start start_cmd
  measure mawk mawk_cmd
  [ "$HAVE_BEDTOOLS" = 1 ] && measure bedtools bedtools_cmd
  for layout in script script_append; do
    for t in "${THREADS[@]}"; do
      measure "${layout}_$t" annotate_cmd "$layout" "$t"
      output=annotated_markers_$MARKERS.txt
      [ "$layout" = script_append ] && output=appended_markers_$MARKERS.txt
      # a checksum, not a copy: the disk's write-back is part of what is timed
      cksum < "$WORK/$output" > "$WORK/${layout}_sum_$t.txt"
      if [ "$t" = 1 ]; then
        measure "${layout}_floor" floor_cmd "$output"
        rm -f "$WORK/floor_copy.txt"
      fi
      rm -f "$WORK/$output"
    done
  done
done
for layout in script script_append; do
  for t in "${THREADS[@]}"; do
    cmp -s "$WORK/${layout}_sum_1.txt" "$WORK/${layout}_sum_$t.txt" \
      || { echo "$layout: outputs differ at $t threads"; exit 1; }
  done
done
[ "$HAVE_BEDTOOLS" = 1 ] || echo "bedtools not installed: no bedtools reference"
Rscript -e '
  times <- read.table(commandArgs(TRUE)[1], col.names = c("name", "seconds", "kb"))
  threads <- as.integer(strsplit(commandArgs(TRUE)[2], " ")[[1]])
  med <- function(name) median(times$seconds[times$name == name])
  peak <- function(name) max(times$kb[times$name == name]) / 1024
  mawk <- med("mawk")
  start <- med("start")
  bed <- if (any(times$name == "bedtools")) med("bedtools") else NA
  cat(sprintf("%-36s %8.2f s (subtracted from the R timings)\n", "R start-up, package loaded", start))
  cat(sprintf("%-36s %8.2f s\n", "mawk copy of the markers", mawk))
  if (!is.na(bed)) cat(sprintf("%-36s %8.2f s\n", "bedtools window -w 250000", bed))
  for (layout in c("script", "script_append")) {
    floor <- med(paste0(layout, "_floor"))
    cat(sprintf("%-36s %8.2f s\n", if (layout == "script") "cat of the output" else "cat of the output (append)",
                floor))
    one <- med(paste0(layout, "_1")) - start
    for (t in threads) {
      s <- med(paste0(layout, "_", t)) - start
      cat(sprintf("annotate_gwas%s %d thread%s  %7.2f s  speed-up %.2f  / mawk %.2f (<= 2)  / cat %.2f%s  peak %.1f MB\n",
                  if (layout == "script") "        " else " (append)", t,
                  if (t == 1) " " else "s", s, one / s, s / mawk, s / floor,
                  if (is.na(bed)) "" else sprintf("  / bedtools %.2f (< 1)", s / bed),
                  peak(paste0(layout, "_", t))))
    }
  }
' "$WORK/times.txt" "${THREADS[*]}"
