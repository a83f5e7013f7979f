#!/usr/bin/env bash
# Harmonization by position: a generated gzip VCF panel of N records and a
# result file of N lines (default 10 million each).
#
#   bench/harmonization.sh [N]        (R_LIBS must reach an installed talvenor)
#
# Reports, measured in this run:
#   index ratio = time to index the VCF / time of `zcat panel | wc -l`   (target <= 3)
#   pass ratio  = time of the result-file pass / a mawk pass that reads
#                 the result file and writes every line back           (target <= 2)
#   peak memory per VCF record, next to the mean size of a record line.
# The index time is that of a run with a one-line result file; the pass time
# is the full run minus it.
set -euo pipefail
n="${1:-10000000}"
work="${BENCH_DIR:-$(mktemp -d)}"
mkdir -p "$work"
cd "$work"
echo "records: $n   work directory: $work"

# Panel: 22 chromosomes, mostly SNPs, some deletions, insertions, <DEL>,
# multi-allelic and filtered records, and a second record at some positions.
mawk -v n="$n" 'BEGIN {
  srand(11); split("A C G T", b, " ");
  print "##fileformat=VCFv4.2";
  print "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
  per = int(n / 22) + 1; c = 1; p = 0; k = 0;
  for (i = 1; i <= n; i++) {
    if (k == per) { c++; p = 0; k = 0 }
    k++; r = b[int(rand() * 4) + 1]; a = b[(index("ACGT", r) % 4) + 1]; u = rand();
    if (u > 0.03) p += 10;
    f = "PASS";
    if (u < 0.85) { ref = r; alt = a }
    else if (u < 0.90) { ref = r "AT"; alt = r }
    else if (u < 0.94) { ref = r; alt = r "GC" }
    else if (u < 0.96) { ref = r "T"; alt = "<DEL>" }
    else if (u < 0.98) { ref = r; alt = a ",T" }
    else { ref = r; alt = a; f = "q10" }
    printf "%d\t%d\trs%d\t%s\t%s\t.\t%s\t.\n", c, p, i, ref, alt, f;
  }
}' | gzip -1 > panel.vcf.gz

# Result file: one line per panel record, in panel order, with alleles that
# match, are swapped, are on the other strand or miss the panel.
zcat panel.vcf.gz | mawk 'BEGIN {
  srand(5); OFS = "\t"; print "SNP", "CHR", "POS", "A1", "A2", "BETA", "SE", "P";
  comp["A"] = "T"; comp["T"] = "A"; comp["C"] = "G"; comp["G"] = "C";
}
/^#/ { next }
{
  u = rand(); a1 = $4; a2 = $5; pos = $2;
  if (index($5, ",") || $5 == "<DEL>") { a2 = "-" }
  else if (u < 0.3) { a1 = $5; a2 = $4 }
  else if (u < 0.4 && length($4) == 1 && length($5) == 1) { a1 = comp[$4]; a2 = comp[$5] }
  else if (u < 0.45) { pos = pos + 5 }
  print "m" (++count), $1, pos, a1, a2, "0.0123", "0.0045", "0.51";
}' > input.txt
head -2 input.txt > single.txt

# seconds NAME OUTPUT COMMAND...: elapsed seconds and peak resident KB
seconds() { /usr/bin/time -f "%e %M" -o "$1.time" "${@:3}" > "$2"; }

seconds zcat /dev/null bash -c "zcat panel.vcf.gz | wc -l"
seconds mawk mawk_out.txt mawk '{ print }' input.txt
# a second reference that writes about as much as the harmonization does:
# every line, and a log line for it
seconds mawk_log mawk_out2.txt mawk '{ print; print "Line " NR ": " $1 " changed to " $2 ":" $3 ":SNP." > "mawk_log.txt" }' input.txt
seconds baseline /dev/null Rscript -e 'suppressMessages(library(talvenor))'
run='suppressMessages(library(talvenor)); a <- commandArgs(TRUE);
  invisible(harmonize_gwas_by_position(a[1], a[2], "panel.vcf.gz", "SNP", "CHR", "POS",
                                       c("A1", "A2"), flip = TRUE))'
seconds index /dev/null Rscript -e "$run" single.txt single_out.txt
seconds full /dev/null Rscript -e "$run" input.txt out.txt

read zcat_s _ < zcat.time
read mawk_s _ < mawk.time
read mawk_log_s _ < mawk_log.time
read base_s base_kb < baseline.time
read index_s index_kb < index.time
read full_s full_kb < full.time
vcf_bytes=$(zcat panel.vcf.gz | grep -v '^#' | wc -c)
Rscript -e '
  a <- as.numeric(commandArgs(TRUE)); names(a) <- c("n", "zcat", "mawk", "base", "index",
    "full", "base_kb", "index_kb", "bytes", "mawk_log")
  index <- a["index"] - a["base"]; pass <- a["full"] - a["index"]
  cat(sprintf("zcat | wc -l        %8.2f s\n", a["zcat"]))
  cat(sprintf("index the VCF       %8.2f s   ratio %.2f (target <= 3)\n", index, index / a["zcat"]))
  cat(sprintf("mawk pass           %8.2f s\n", a["mawk"]))
  cat(sprintf("result-file pass    %8.2f s   ratio %.2f (target <= 2)\n", pass, pass / a["mawk"]))
  cat(sprintf("mawk pass with log  %8.2f s   pass / it: %.2f\n", a["mawk_log"], pass / a["mawk_log"]))
  cat(sprintf("peak memory         %8.1f bytes per VCF record (record line: %.1f bytes)\n",
              (a["index_kb"] - a["base_kb"]) * 1024 / a["n"], a["bytes"] / a["n"]))
' "$n" "$zcat_s" "$mawk_s" "$base_s" "$index_s" "$full_s" "$base_kb" "$index_kb" "$vcf_bytes" "$mawk_log_s"
wc -l < out.txt | sed 's/^/output lines: /'
wc -l < out.txt.log | sed 's/^/log lines:    /'
# the pass writes the output and the log; mawk writes the input once
echo "bytes written: harmonization $(( $(stat -c %s out.txt) + $(stat -c %s out.txt.log) )), mawk $(stat -c %s mawk_out.txt), mawk with log $(( $(stat -c %s mawk_out2.txt) + $(stat -c %s mawk_log.txt) ))"
