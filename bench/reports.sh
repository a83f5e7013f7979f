#!/bin/bash
# The whole report set of quality_check() on a generated 16-column file:
#   qc only       quality_check(plots = FALSE, combined = FALSE)
#   full          quality_check() (every page drawn, combined pages)
# against a reference measured in the same run:
#   by hand       data.table::fread(nThread = 1) of the file, then R's own
#                 hist(), boxplot() and a thinned QQ plot of P and BETA into PNGs
#                 (what a user would do to get comparable figures).
# Reported: the drawing overhead (full - qc only) / qc only, and full / by hand.
#
# Usage: bench/reports.sh [LINES] [WORKDIR]
# Needs talvenor installed (R_LIBS) and data.table for the reference.
set -euo pipefail
LINES=${1:-1000000}
WORK=${2:-/tmp/reports_bench}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$WORK"
cd "$WORK"

FILE=$WORK/gwas_$LINES.txt
if [ ! -s "$FILE" ]; then
  Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 3
fi

cat > "$WORK/script.txt" <<EOS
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
PREFIX out/qc_
PROCESS $FILE
EOS
mkdir -p out

time_r() {
  local start end
  start=$(date +%s.%N)
  Rscript -e "$1" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

qc=() full=() hand=()
for run in 1 2 3; do
  qc+=("$(time_r 'suppressMessages(talvenor::quality_check("script.txt", plots = FALSE, combined = FALSE, quiet = TRUE))')")
  full+=("$(time_r 'suppressMessages(talvenor::quality_check("script.txt", quiet = TRUE))')")
  hand+=("$(time_r "
    d <- data.table::fread('$FILE', nThread = 1)
    for (column in c('P', 'BETA')) {
      x <- d[[column]]
      png(paste0('out/hand_', column, '.png'), 960, 480, type = 'cairo')
      par(mfrow = c(1, 2)); hist(x, breaks = 1000); boxplot(x); dev.off()
    }
    p <- sort(d[['P']]); n <- length(p); keep <- unique(round(seq(1, n, length.out = 2000)))
    png('out/hand_qq.png', 600, 600, type = 'cairo')
    plot(-log10(keep / n), -log10(p[keep])); abline(0, 1); dev.off()")")
done
q=$(median3 "${qc[@]}"); f=$(median3 "${full[@]}"); h=$(median3 "${hand[@]}")
printf 'lines %s\n' "$LINES"
printf '%-12s %8.2f s\n' "qc only" "$q" "full" "$f" "by hand" "$h"
printf 'drawing overhead (full - qc only) / qc only: %.2f\n' "$(echo "($f - $q) / $q" | bc -l)"
printf 'full / by hand: %.2f\n' "$(echo "$f / $h" | bc -l)"
