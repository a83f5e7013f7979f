#!/bin/bash
# Formatting benchmark: format_gwas with lambda estimated from the file (two
# passes, one written file) against, in the same run,
#   - mawk reading the file and writing every line with one computed column
#     appended (the streaming floor of reading and writing), and
#   - data.table fread + fwrite with one thread each (what an R user does).
# Targets: at most 2 x mawk, at most 1/3 of fread + fwrite.
#
# Usage: bench/formatting.sh [LINES]       (default 10000000)
# Environment: BENCH_DIR (work directory, default /tmp/talvenor_bench_formatting),
# R_LIBS (where talvenor is installed), DT_LIB (a library holding data.table,
# default /tmp/benchlib; install it with
#   Rscript -e 'install.packages("data.table", repos="https://cloud.r-project.org", lib="/tmp/benchlib")')
set -euo pipefail

LINES="${1:-10000000}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DIR="${BENCH_DIR:-/tmp/talvenor_bench_formatting}"
DT_LIB="${DT_LIB:-/tmp/benchlib}"
mkdir -p "$DIR"
INPUT="$DIR/gwas_${LINES}.txt"

if [ ! -s "$INPUT" ]; then
  if [ -f "$HERE/generate_gwas.R" ]; then
    Rscript "$HERE/generate_gwas.R" "$LINES" "$INPUT" 7
  else
    # fallback: a plain 16-column file, p-values with 5 significant digits
    mawk -v n="$LINES" 'BEGIN {
      srand(7); OFS = "\t"
      print "SNPID","CHR","POS","EA","NEA","STRAND","BETA","SE","P","EAF","HWE_P","CALLRATE","N","IMPUTED","USED_FOR_IMP","INFO"
      for (i = 1; i <= n; i++) {
        f = 0.001 + 0.998 * rand()
        printf "rs%d\t%d\t%d\tA\tG\t+\t%.5f\t%.5f\t%.4e\t%.4f\t%.3e\t%.3f\t%d\t1\t0\t%.3f\n",
          i, 1 + int(22 * rand()), int(2.4e8 * rand()), rand() - 0.5, 0.01 + 0.05 * rand(),
          rand(), f, rand(), 0.9 + 0.1 * rand(), 7000 + int(2000 * rand()), 0.2 + 0.85 * rand()
      }
    }' > "$INPUT"
  fi
fi

cat > "$DIR/script.txt" <<EOF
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
SEPARATOR TAB
GENOMICCONTROL ON
PREFIX $DIR/formatted_
PROCESS $INPUT
EOF

# wall seconds of one command, best of RUNS
RUNS="${RUNS:-3}"
timed() {
  local best=""
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f "%e" -o "$DIR/time.txt" "$@" > /dev/null 2>> "$DIR/stderr.txt"
    local t
    t=$(tail -1 "$DIR/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

format_cmd=(Rscript -e "suppressMessages(library(talvenor)); invisible(format_gwas('$DIR/script.txt', quiet = TRUE))")
mawk_cmd=(sh -c "mawk -F'\t' '{print \$0 \"\t\" \$9*2}' '$INPUT' > '$DIR/mawk_out.txt'")
dt_cmd=(Rscript -e "library(data.table, lib.loc = '$DT_LIB'); setDTthreads(1); x <- fread('$INPUT', nThread = 1); fwrite(x, '$DIR/dt_out.txt', sep = '\t', nThread = 1)")

echo "input: $INPUT ($LINES lines, $(du -hL "$INPUT" | cut -f1))"
t_format=$(timed "${format_cmd[@]}")
t_mawk=$(timed "${mawk_cmd[@]}")
if Rscript -e "library(data.table, lib.loc = '$DT_LIB')" > /dev/null 2>&1; then
  t_dt=$(timed "${dt_cmd[@]}")
else
  t_dt=NA
fi
lines_out=$(wc -l < "$DIR/formatted_gwas_${LINES}.txt")

printf '%-34s %8s s\n' "format_gwas (lambda estimated)" "$t_format" \
  "mawk pass, one computed column" "$t_mawk" "data.table fread + fwrite" "$t_dt"
echo "output lines (header included): $lines_out"
awk -v f="$t_format" -v m="$t_mawk" -v d="$t_dt" 'BEGIN {
  printf "format / mawk          = %.2f (target <= 2)\n", f / m
  if (d != "NA") printf "format / fread+fwrite  = %.2f (target <= 0.33)\n", f / d
}'
