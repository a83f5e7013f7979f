#!/usr/bin/env bash
# Quality check against a reference panel: the generated 16-column file of
# LINES lines (default 10 million) checked alone and with a bgzip VCF of one
# record per marker (alleles kept, exchanged or on the other strand, some
# markers absent, frequencies near the study's), in alternated rounds:
#   ratio = qc with the panel / qc alone                      (target <= 2.5)
#   zcat of the panel alone, as the floor of reading it.
#
# Usage: [ROUNDS=3] [DATA=dir] [THREADS=n] bench/quality_check_reference.sh [LINES]
# The files are generated in DATA when they are not there yet (keep DATA
# between runs to skip that); without DATA in a fresh folder removed at the
# end. Needs talvenor installed (R_LIBS).
set -euo pipefail
LINES=${1:-10000000}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=${DATA:-$WORK}
THREADS=${THREADS:-4}
ROUNDS=${ROUNDS:-3}
mkdir -p "$DATA"

FILE=$DATA/gwas_$LINES.txt
PANEL=$DATA/panel_$LINES.vcf.gz
if [ ! -s "$FILE" ]; then
  Rscript "$HERE/generate_gwas.R" "$LINES" "$FILE" 1
fi
if [ ! -s "$PANEL" ]; then
  # One record per placed study line, sorted: 60% as the study has them (effect =
  # ALT), 25% exchanged, 10% on the other strand, 5% left out; AF the
  # study's frequency of ALT moved by a little, 1% of them far off.
  {
    printf '##fileformat=VCFv4.2\n##INFO=<ID=AF,Number=A,Type=Float,Description="Allele frequency">\n'
    printf '#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n'
    mawk -F'\t' 'BEGIN { srand(3); OFS = "\t"; comp["A"] = "T"; comp["T"] = "A"; comp["C"] = "G"; comp["G"] = "C" }
      NR == 1 || $2 == "NA" || $3 == "NA" || $4 == "NA" || $5 == "NA" { next }
      {
        u = rand(); if (u < 0.05) next
        ea = $4; nea = $5; f = ($10 == "NA") ? rand() : $10 + 0
        if (u < 0.65) { ref = nea; alt = ea; af = f }
        else if (u < 0.9) { ref = ea; alt = nea; af = 1 - f }
        else { ref = comp[nea]; alt = comp[ea]; af = f }
        af += (rand() - 0.5) / 50; if (rand() < 0.01) af = rand()
        if (af < 0) af = 0; if (af > 1) af = 1
        printf "%s\t%s\t%s\t%s\t%s\t100\tPASS\tAC=%d;AF=%.4g;AN=5008\n", $2, $3, $1, ref, alt, af * 5008, af
      }' "$FILE" | sort -t "$(printf '\t')" -k1,1n -k2,2n -S 2G --parallel=4
  } | bgzip -@ 4 > "$PANEL"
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
PREFIX $WORK/alone_
PROCESS $FILE
PREFIX $WORK/panel_
REFERENCE $PANEL
PROCESS $FILE
EOF

measure() {
  local log
  log=$(mktemp -p "$WORK")
  /usr/bin/time -f "%e %M" -o "$log" bash -c "$1" > /dev/null
  cat "$log"
  rm -f "$log"
}
RESOURCES="paste0(system.file('resources', package = 'talvenor'), '/')"
# qc FILE_INDEX: the entry point itself (reports written, no plots drawn)
qc() {
  echo "Rscript -e \"library(talvenor); d <- read_script('$WORK/script.txt')[[$1]];
    talvenor:::use_threads($THREADS);
    invisible(talvenor:::talvenor_call('perform_quality_check',
      talvenor:::descriptor_pointer(d), $RESOURCES))\""
}

cat "$FILE" > /dev/null
RESULTS=$(mktemp -p "$WORK")
for round in $(seq "$ROUNDS"); do
  echo "$round start $(measure "Rscript -e 'library(talvenor)'")" >> "$RESULTS"
  echo "$round zcat $(measure "zcat '$PANEL' | wc -l")" >> "$RESULTS"
  echo "$round alone $(measure "$(qc 1)")" >> "$RESULTS"
  echo "$round panel $(measure "$(qc 2)")" >> "$RESULTS"
done

awk -v n="$LINES" -v rounds="$ROUNDS" -v cores="$(nproc)" -v threads="$THREADS" \
    -v records="$(zcat "$PANEL" | grep -vc '^#')" '
  { t[$1, $2] = $3; m[$1, $2] = $4 }
  function median(v, k,   i, j, x) {
    for (i = 2; i <= k; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  function med(what,   r, v) {
    for (r = 1; r <= rounds; r++) v[r] = (what == "zcat" || what == "start") ? t[r, what] : t[r, what] - t[r, "start"]
    return median(v, rounds)
  }
  function ratio(a, b,   r, v) {
    for (r = 1; r <= rounds; r++) v[r] = (t[r, a] - t[r, "start"]) / (t[r, b] - t[r, "start"])
    return median(v, rounds)
  }
  function peak(what,   r, v) { for (r = 1; r <= rounds; r++) v[r] = m[r, what] / 1024; return median(v, rounds) }
  END {
    printf "%d logical cores, %d threads; %d lines, %d panel records; %d rounds, medians; R start-up %.2f s (subtracted)\n", cores, threads, n, records, rounds, med("start")
    printf "zcat panel | wc -l     %8.2f s\n", med("zcat")
    printf "qc alone               %8.2f s   peak %7.0f MB\n", med("alone"), peak("alone")
    printf "qc with the panel      %8.2f s   peak %7.0f MB\n", med("panel"), peak("panel")
    printf "ratio panel / alone            %.2f (target <= 2.5)\n", ratio("panel", "alone")
  }' "$RESULTS"
