#!/bin/bash
# Many files at once: a script of FILES cohorts of $BENCH_LINES lines each,
# formatted and quality-checked through the talvenor shell command with one
# worker (the reference, measured in the same run) and with FILES workers.
# Target: close to FILES times faster on a machine with FILES idle cores.
# Also the start-up cost of the shell command against a bare Rscript that
# loads the package.
#
# Usage: BENCH_LINES=2000000 bench/workers.sh [FILES] [WORKDIR]
# Needs talvenor installed (R_LIBS).
set -euo pipefail
FILES=${1:-4}
WORK=${2:-/tmp/workers_bench}
HERE=$(cd "$(dirname "$0")" && pwd)
BENCH_DIR=$WORK
BENCH_LINES=${BENCH_LINES:-2000000}
source "$HERE/common.sh"
bench_data
cd "$WORK"

TALVENOR=$(Rscript -e 'cat(system.file("bin", "talvenor", package = "talvenor"))')
{
  echo "SEPARATOR TAB"
  echo "MARKER SNPID"; echo "CHR CHR"; echo "POSITION POS"; echo "ALLELE EA NEA"
  echo "STRAND STRAND"; echo "EFFECT BETA"; echo "STDERR SE"; echo "PVALUE P"
  echo "FREQLABEL EAF"; echo "HWE_PVAL HWE_P"; echo "CALLRATE CALLRATE"; echo "N N"
  echo "IMPUTED IMPUTED"; echo "USED_FOR_IMP USED_FOR_IMP"; echo "IMP_QUALITY INFO"
  echo "GC ON"; echo "PREFIX out_"
  for i in $(seq 1 "$FILES"); do
    ln -sf "$BENCH_FILE.gz" "cohort$i.txt.gz"
    echo "PROCESS cohort$i.txt.gz C$i"
  done
} > workers_script.txt

echo "$FILES files of $BENCH_LINES lines (gzip), $(nproc) cores"
bench_time "format, 1 worker" "$TALVENOR" format --quiet workers_script.txt
bench_time "format, $FILES workers" "$TALVENOR" format --quiet --workers "$FILES" workers_script.txt
bench_time "qc without plots, 1 worker" "$TALVENOR" qc --quiet --no-plots workers_script.txt
bench_time "qc without plots, $FILES workers" "$TALVENOR" qc --quiet --no-plots --workers "$FILES" workers_script.txt
bench_time "talvenor --version" "$TALVENOR" --version
bench_time "Rscript loading talvenor" Rscript -e 'suppressMessages(library(talvenor))'

echo "speed-up of format with $FILES workers: $(ratio "$BENCH_format__1_worker" "$(eval echo \$BENCH_format__${FILES}_workers)")"
echo "speed-up of qc with $FILES workers:     $(ratio "$BENCH_qc_without_plots__1_worker" "$(eval echo \$BENCH_qc_without_plots__${FILES}_workers)")"
echo "start-up of the command / bare Rscript: $(ratio "$BENCH_talvenor___version" "$BENCH_Rscript_loading_talvenor")"
