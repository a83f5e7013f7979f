#!/bin/bash
# Gzip costs, each measured against its plain twin in the same round:
#   - formatting with genomic control into a ".gz" output (BGZF, compressed
#     on the threads) against the same formatting into a plain output
#     (target: at most 2x);
#   - the quality check of a gzip input (gzip -6, one stream: inflated on a
#     thread of its own) and of a BGZF input (bgzip: inflated on several
#     threads) against the plain input (target: at most 1.3x).
# Every command runs once per round, all in turn; the ratios are taken
# within a round and their medians printed, with the core count.
#
# R start-up is measured in each round and subtracted from the R timings.
#
# Usage: [ROUNDS=5] [THREADS=4] [DATA=dir] bench/gzip_io.sh [LINES]   (default 10000000)
# The input files are made in DATA when they are not there yet (keep DATA
# between runs, or share it with bench/quality_check.sh, to skip that);
# without DATA in a fresh folder removed at the end.
# Needs talvenor installed (R_LIBS), gzip and bgzip.
set -euo pipefail
LINES=${1:-10000000}
ROUNDS=${ROUNDS:-5}
THREADS=${THREADS:-4}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=${DATA:-$WORK}
mkdir -p "$DATA"
cd "$WORK"

echo "cores: $(nproc), threads: $THREADS, lines: $LINES, rounds: $ROUNDS"
FILE=$DATA/gwas_$LINES.txt
if [ ! -s "$FILE" ]; then Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 7; fi
if [ ! -s "$FILE.gz" ]; then gzip -c -6 "$FILE" > "$FILE.gz"; fi
if [ ! -s "$FILE.bgz" ]; then bgzip -@ "$THREADS" -c "$FILE" > "$FILE.bgz"; fi
ln -s "$FILE" "$WORK/gwas.txt"
ln -s "$FILE.gz" "$WORK/gwas_stream.txt.gz"
ln -s "$FILE.bgz" "$WORK/gwas_blocks.txt.gz"
# The formatter names its output after its input: a ".gz" name that holds
# plain text (the reader goes by the content) asks for a gzip output.
ln -s "$FILE" "$WORK/gwas_named.txt.gz"

COLUMNS="MARKER SNPID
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
for input in gwas.txt gwas_named.txt.gz; do
  printf '%s\nSEPARATOR TAB\nGENOMICCONTROL ON\nPREFIX %s/formatted_\nPROCESS %s\n' \
    "$COLUMNS" "$WORK" "$WORK/$input" > "$WORK/format_$input.script"
done
for input in gwas.txt gwas_stream.txt.gz gwas_blocks.txt.gz; do
  printf '%s\nPREFIX %s/qc_\nPROCESS %s\n' "$COLUMNS" "$WORK" "$WORK/$input" > "$WORK/qc_$input.script"
done

measure() {  # seconds and peak KB of one shell command
  local log
  log=$(mktemp)
  /usr/bin/time -f "%e %M" -o "$log" bash -c "$1" > /dev/null
  cat "$log"
  rm -f "$log"
}
run_r() {
  echo "TALVENOR_THREADS=$THREADS Rscript -e \"suppressMessages(library(talvenor)); options(talvenor.threads = $THREADS); invisible($1)\""
}
RESOURCES="paste0(system.file('resources', package = 'talvenor'), '/')"
# The entry point itself takes the library's thread count as it stands:
# set it first, as the user functions do.
qc() {
  run_r "{ talvenor:::use_threads($THREADS); talvenor:::talvenor_call('perform_quality_check', talvenor:::descriptor_pointer(read_script('$WORK/qc_$1.script')[[1]]), $RESOURCES) }"
}

cat "$FILE" > /dev/null
RESULTS=$WORK/results.txt
for round in $(seq "$ROUNDS"); do
  echo "$round start $(measure "$(run_r "library(talvenor)")")" >> "$RESULTS"
  echo "$round format_plain $(measure "$(run_r "format_gwas('$WORK/format_gwas.txt.script', quiet = TRUE)")")" >> "$RESULTS"
  echo "$round format_gz $(measure "$(run_r "format_gwas('$WORK/format_gwas_named.txt.gz.script', quiet = TRUE)")")" >> "$RESULTS"
  echo "$round qc_plain $(measure "$(qc gwas.txt)")" >> "$RESULTS"
  echo "$round qc_stream $(measure "$(qc gwas_stream.txt.gz)")" >> "$RESULTS"
  echo "$round qc_blocks $(measure "$(qc gwas_blocks.txt.gz)")" >> "$RESULTS"
done
gzip -t "$WORK/formatted_gwas_named.txt.gz"
cmp <(zcat "$WORK/formatted_gwas_named.txt.gz") "$WORK/formatted_gwas.txt"
echo "the .gz output is a valid gzip file holding the plain output's bytes"

awk -v rounds="$ROUNDS" '
  { t[$1, $2] = $3; m[$1, $2] = $4 }
  function median(v, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (r = 1; r <= rounds; r++) v[r] = t[r, "start"]
    printf "R start-up     %8.2f s (subtracted below)\n", median(v, rounds)
    split("format_plain format_gz qc_plain qc_stream qc_blocks", names, " ")
    for (n = 1; n <= 5; n++) {
      for (r = 1; r <= rounds; r++) {
        t[r, names[n]] -= t[r, "start"]
        v[r] = t[r, names[n]]
      }
      printf "%-14s %8.2f s   peak %7.0f MB\n", names[n], median(v, rounds), m[1, names[n]] / 1024
    }
    for (r = 1; r <= rounds; r++) {
      f[r] = t[r, "format_gz"] / t[r, "format_plain"]
      s[r] = t[r, "qc_stream"] / t[r, "qc_plain"]
      b[r] = t[r, "qc_blocks"] / t[r, "qc_plain"]
    }
    printf "ratio format .gz / plain output     %.2f (target <= 2)\n", median(f, rounds)
    printf "ratio qc gzip / plain input         %.2f (target <= 1.3)\n", median(s, rounds)
    printf "ratio qc BGZF / plain input         %.2f (target <= 1.3)\n", median(b, rounds)
  }' "$RESULTS"
