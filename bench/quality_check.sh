#!/bin/bash
# Quality check of a generated 16-column file, plain and gzip, against the
# references measured in the same run:
#   mawk averaging the p-value column (one pass over every byte: the floor),
#   data.table::fread(file, nThread = 1) (what an R user would reach for),
#   zcat | wc -l (the cost of decompression alone).
# Targets: qc <= 2 x mawk, qc <= 0.5 x fread, (qc_gz - qc) <= 1.2 x zcat|wc,
# peak memory below fread's.
#
# Usage: bench/quality_check.sh [LINES] [WORKDIR]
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
# Start-up of R and the packages alone, subtracted from the R timings.
read -r t_start m_start < <(measure "Rscript -e 'library(talvenor)'")
read -r t_fstart m_fstart < <(measure "Rscript -e 'library(data.table)'")
read -r t_mawk m_mawk < <(measure "mawk -F'\t' 'NR > 1 && \$9 != \"NA\" { s += \$9; n++ } END { print s / n }' '$FILE'")
read -r t_zcat m_zcat < <(measure "zcat '$FILE.gz' | wc -l")
read -r t_fread m_fread < <(measure "Rscript -e \"library(data.table); invisible(fread('$FILE', nThread = 1))\"")
read -r t_qc m_qc < <(measure "$(qc 1)")
read -r t_qcgz m_qcgz < <(measure "$(qc 2)")

awk -v n="$LINES" -v size="$(stat -c %s "$FILE")" \
    -v ts="$t_start" -v tfs="$t_fstart" -v tm="$t_mawk" -v tz="$t_zcat" -v tf="$t_fread" -v tq="$t_qc" \
    -v tg="$t_qcgz" -v mf="$m_fread" -v mq="$m_qc" -v mg="$m_qcgz" 'BEGIN {
  f = tf - tfs; q = tq - ts; g = tg - ts
  printf "lines %d, %.0f MB; R start-up %.2f s (subtracted from R timings)\n", n, size / 1e6, ts
  printf "mawk pass          %8.2f s\n", tm
  printf "zcat | wc -l       %8.2f s\n", tz
  printf "fread nThread=1    %8.2f s   peak %7.0f MB\n", f, mf / 1024
  printf "quality check      %8.2f s   peak %7.0f MB\n", q, mq / 1024
  printf "quality check gz   %8.2f s   peak %7.0f MB\n", g, mg / 1024
  printf "ratio qc / mawk                  %.2f (target <= 2)\n", q / tm
  printf "ratio qc / fread                 %.2f (target <= 0.5)\n", q / f
  printf "ratio (qc_gz - qc) / zcat|wc     %.2f (target <= 1.2)\n", (g - q) / tz
  printf "ratio peak qc / peak fread       %.2f (target < 1)\n", mq / mf
}'
