#!/bin/bash
# Quality check of a generated 16-column file, plain and gzip, against the
# references measured in the same run:
#   mawk averaging the p-value column (one pass over every byte: the floor),
#   data.table::fread(file, nThread = 1) (what an R user would reach for),
#   zcat | wc -l (the cost of decompression alone).
# Targets: qc <= 2 x mawk, qc <= 0.5 x fread, (qc_gz - qc) <= 1.2 x zcat|wc,
# peak memory below fread's.
#
# Usage: [ROUNDS=3] bench/quality_check.sh [LINES] [WORKDIR]
# Needs talvenor installed (R_LIBS) and data.table for fread.
set -euo pipefail
LINES=${1:-10000000}
WORK=${2:-/tmp/qc_bench}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK"
cd "$WORK"

FILE=$WORK/gwas_$LINES.txt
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
  log=$(mktemp)
  /usr/bin/time -f "%e %M" -o "$log" bash -c "$1" > /dev/null
  cat "$log"
  rm -f "$log"
}

RESOURCES="paste0(system.file('resources', package = 'talvenor'), '/')"
qc() {
  echo "Rscript -e \"library(talvenor); d <- read_script('$WORK/script.txt')[[$1]];
    invisible(talvenor:::talvenor_call('perform_quality_check',
      talvenor:::descriptor_pointer(d), $RESOURCES))\""
}

cat "$FILE" > /dev/null  # warm the page cache for everyone alike
# The machine's speed may drift during a run: every command runs once per
# round, all in turn, and the ratios are taken within a round, then the
# median over the rounds is printed.
ROUNDS=${ROUNDS:-3}
RESULTS=$(mktemp)
for round in $(seq "$ROUNDS"); do
  # Start-up of R and the packages alone, subtracted from the R timings.
  echo "$round start $(measure "Rscript -e 'library(talvenor)'")" >> "$RESULTS"
  echo "$round fstart $(measure "Rscript -e 'library(data.table)'")" >> "$RESULTS"
  echo "$round mawk $(measure "mawk -F'\t' 'NR > 1 && \$9 != \"NA\" { s += \$9; n++ } END { print s / n }' '$FILE'")" >> "$RESULTS"
  echo "$round zcat $(measure "zcat '$FILE.gz' | wc -l")" >> "$RESULTS"
  echo "$round fread $(measure "Rscript -e \"library(data.table); invisible(fread('$FILE', nThread = 1))\"")" >> "$RESULTS"
  echo "$round qc $(measure "$(qc 1)")" >> "$RESULTS"
  echo "$round qcgz $(measure "$(qc 2)")" >> "$RESULTS"
done

awk -v n="$LINES" -v size="$(stat -c %s "$FILE")" -v rounds="$ROUNDS" '
  { t[$1, $2] = $3; m[$1, $2] = $4 }
  function median(v, k,   i, j, x) {  # of v[1..k]
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (r = 1; r <= rounds; r++) {
      f = t[r, "fread"] - t[r, "fstart"]; q = t[r, "qc"] - t[r, "start"]; g = t[r, "qcgz"] - t[r, "start"]
      st[r] = t[r, "start"]; tm[r] = t[r, "mawk"]; tz[r] = t[r, "zcat"]; tf[r] = f; tq[r] = q; tg[r] = g
      rm[r] = q / t[r, "mawk"]; rf[r] = q / f; rg[r] = (g - q) / t[r, "zcat"]; rp[r] = m[r, "qc"] / m[r, "fread"]
      rmf[r] = t[r, "mawk"] / f
      mf = m[r, "fread"]; mq = m[r, "qc"]; mg = m[r, "qcgz"]
    }
    printf "lines %d, %.0f MB; %d rounds, medians; R start-up %.2f s (subtracted from R timings)\n", n, size / 1e6, rounds, median(st, rounds)
    printf "mawk pass          %8.2f s\n", median(tm, rounds)
    printf "zcat | wc -l       %8.2f s\n", median(tz, rounds)
    printf "fread nThread=1    %8.2f s   peak %7.0f MB\n", median(tf, rounds), mf / 1024
    printf "quality check      %8.2f s   peak %7.0f MB\n", median(tq, rounds), mq / 1024
    printf "quality check gz   %8.2f s   peak %7.0f MB\n", median(tg, rounds), mg / 1024
    # qc <= 0.5 x fread means qc <= (0.5 / this) x mawk: once the floor
    # itself takes more than half the fread time, below the floor.
    printf "ratio mawk / fread (the floor)   %.2f\n", median(rmf, rounds)
    printf "ratio qc / mawk                  %.2f (target <= 2)\n", median(rm, rounds)
    printf "ratio qc / fread                 %.2f (target <= 0.5)\n", median(rf, rounds)
    printf "ratio (qc_gz - qc) / zcat|wc     %.2f (target <= 1.2)\n", median(rg, rounds)
    printf "ratio peak qc / peak fread       %.2f (target < 1)\n", median(rp, rounds)
  }' "$RESULTS"
rm -f "$RESULTS"
