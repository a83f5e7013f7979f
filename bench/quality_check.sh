#!/bin/bash
# Quality check of a generated 16-column file, plain and gzip, at 1, 2, 4
# and 8 threads (as far as the machine has cores), against references
# measured in the same run:
#   mawk averaging the p-value column (one pass over every byte: the floor),
#   data.table::fread(file, nThread = 1) (what an R user would reach for),
#   zcat | wc -l (the cost of decompression alone).
# Targets at 4 threads: qc <= 0.5 x mawk, qc <= 0.25 x fread,
# qc_gz <= 1.3 x qc; peak memory growing with the threads by no more than
# their buffers.
#
# Usage: [ROUNDS=3] [DATA=dir] bench/quality_check.sh [LINES]
# The file is generated in DATA when it is not there yet (keep DATA between
# runs to skip that); without DATA in a fresh folder that is removed at the
# end. Needs talvenor installed (R_LIBS) and data.table for fread.
set -euo pipefail
LINES=${1:-10000000}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=${DATA:-$WORK}
mkdir -p "$DATA"

FILE=$DATA/gwas_$LINES.txt
if [ ! -s "$FILE" ]; then
  Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 1
fi
if [ ! -s "$FILE.gz" ]; then
  gzip -c -6 "$FILE" > "$FILE.gz"
fi

cat > "$WORK/script.txt" <<EOF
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
PROCESS $FILE plain
PROCESS $FILE.gz gzip
EOF

# Runs a shell command under /usr/bin/time; prints "seconds peak_kb".
measure() {
  local log
  log=$(mktemp -p "$WORK")
  /usr/bin/time -f "%e %M" -o "$log" bash -c "$1" > /dev/null
  cat "$log"
  rm -f "$log"
}

RESOURCES="paste0(system.file('resources', package = 'talvenor'), '/')"
# qc FILE_INDEX THREADS: the entry point itself (reports written, no plots drawn)
qc() {
  echo "Rscript -e \"library(talvenor); d <- read_script('$WORK/script.txt')[[$1]];
    talvenor:::use_threads($2L);
    invisible(talvenor:::talvenor_call('perform_quality_check',
      talvenor:::descriptor_pointer(d), $RESOURCES))\""
}

CORES=$(nproc)
COUNTS=""
for t in 1 2 4 8; do
  if [ "$t" -le "$CORES" ]; then COUNTS="$COUNTS $t"; fi
done

cat "$FILE" > /dev/null  # warm the page cache for everyone alike
# The machine's speed may drift during a run: every command runs once per
# round, all in turn, and the ratios are taken within a round, then the
# median over the rounds is printed.
ROUNDS=${ROUNDS:-3}
RESULTS=$(mktemp -p "$WORK")
for round in $(seq "$ROUNDS"); do
  # Start-up of R and the packages alone, subtracted from the R timings.
  echo "$round start $(measure "Rscript -e 'library(talvenor)'")" >> "$RESULTS"
  echo "$round fstart $(measure "Rscript -e 'library(data.table)'")" >> "$RESULTS"
  echo "$round mawk $(measure "mawk -F'\t' 'NR > 1 && \$9 != \"NA\" { s += \$9; n++ } END { print s / n }' '$FILE'")" >> "$RESULTS"
  echo "$round zcat $(measure "zcat '$FILE.gz' | wc -l")" >> "$RESULTS"
  echo "$round fread $(measure "Rscript -e \"library(data.table); invisible(fread('$FILE', nThread = 1))\"")" >> "$RESULTS"
  for t in $COUNTS; do
    echo "$round qc$t $(measure "$(qc 1 "$t")")" >> "$RESULTS"
  done
  echo "$round qcgz1 $(measure "$(qc 2 1)")" >> "$RESULTS"
  if [ "$CORES" -ge 4 ]; then echo "$round qcgz4 $(measure "$(qc 2 4)")" >> "$RESULTS"; fi
done

awk -v n="$LINES" -v size="$(stat -L -c %s "$FILE")" -v rounds="$ROUNDS" -v cores="$CORES" \
    -v counts="$COUNTS" '
  { t[$1, $2] = $3; m[$1, $2] = $4 }
  function median(v, k,   i, j, x) {  # of v[1..k]
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  # median over the rounds of f(r), where f is picked by name
  function med(what,   r, v, s, q) {
    for (r = 1; r <= rounds; r++) {
      s = t[r, "start"]
      if (what == "mawk") v[r] = t[r, "mawk"]
      else if (what == "zcat") v[r] = t[r, "zcat"]
      else if (what == "fread") v[r] = t[r, "fread"] - t[r, "fstart"]
      else if (what == "start") v[r] = s
      else v[r] = t[r, what] - s
    }
    return median(v, rounds)
  }
  function ratio(a, b,   r, v, x, y) {  # median of the within-round ratios
    for (r = 1; r <= rounds; r++) {
      x = (a == "mawk") ? t[r, a] : (a == "fread") ? t[r, a] - t[r, "fstart"] : t[r, a] - t[r, "start"]
      y = (b == "mawk") ? t[r, b] : (b == "fread") ? t[r, b] - t[r, "fstart"] : t[r, b] - t[r, "start"]
      v[r] = x / y
    }
    return median(v, rounds)
  }
  function peak(what,   r, v) {
    for (r = 1; r <= rounds; r++) v[r] = m[r, what] / 1024
    return median(v, rounds)
  }
  END {
    k = split(counts, c, " ")
    printf "%d logical cores; lines %d, %.0f MB; %d rounds, medians; R start-up %.2f s (subtracted from R timings)\n", cores, n, size / 1e6, rounds, med("start")
    printf "mawk pass          %8.2f s\n", med("mawk")
    printf "zcat | wc -l       %8.2f s\n", med("zcat")
    printf "fread nThread=1    %8.2f s   peak %7.0f MB\n", med("fread"), peak("fread")
    for (i = 1; i <= k; i++)
      printf "qc %d thread%s     %8.2f s   peak %7.0f MB   speed-up %.2f\n", c[i], c[i] == 1 ? " " : "s", med("qc" c[i]), peak("qc" c[i]), ratio("qc1", "qc" c[i])
    printf "qc gz 1 thread     %8.2f s   peak %7.0f MB\n", med("qcgz1"), peak("qcgz1")
    if (cores >= 4) {
      printf "qc gz 4 threads    %8.2f s   peak %7.0f MB\n", med("qcgz4"), peak("qcgz4")
      printf "ratio qc(4) / mawk              %.2f (target <= 0.5)\n", ratio("qc4", "mawk")
      printf "ratio qc(4) / fread             %.2f (target <= 0.25)\n", ratio("qc4", "fread")
      printf "ratio qc_gz(4) / qc(4)          %.2f (target <= 1.3)\n", ratio("qcgz4", "qc4")
      # What 4 threads could reach if all the work of 1 thread spread over
      # them without loss: a target below it needs less work, not threads.
      printf "bound qc(1) / 4 / mawk          %.2f\n", ratio("qc1", "mawk") / 4
      printf "bound qc(1) / 4 / fread         %.2f\n", ratio("qc1", "fread") / 4
    }
    printf "ratio qc(1) / mawk              %.2f\n", ratio("qc1", "mawk")
    printf "ratio mawk / fread (the floor)  %.2f\n", ratio("mawk", "fread")
  }' "$RESULTS"
