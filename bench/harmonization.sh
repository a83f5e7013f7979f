#!/usr/bin/env bash
# Both harmonizations on a generated gzip VCF panel of N records and a result
# file of N lines (default 10 million each), against references measured in
# the same run. Commands alternate within each of ROUNDS rounds (default 3);
# every figure is the median over the rounds.
#
#   bench/harmonization.sh [N]        (R_LIBS must reach an installed talvenor)
#
# Reports:
#   index ratio = time to index the VCF / `zcat panel | wc -l`          (target <= 3)
#   pass ratio  = time of the result-file pass / a mawk pass that reads
#                 the result file and writes every line back            (target <= 2)
#   scaling     = each harmonization's whole run at 1, 2, 4 and 8 threads (up to the
#                 machine's cores), as speed-ups over 1 thread          (target at 4: >= 2.5)
#   peak memory of each run.
# The index time is that of a run with a one-line result file; the pass time
# is the full run minus it. The start of R with the package loaded is
# measured in every round and subtracted from the R timings (no thread count
# can change it). Outputs of an earlier round are removed before a timed run,
# so that no run pays for freeing the file it replaces.
set -euo pipefail
n="${1:-10000000}"
rounds="${ROUNDS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cores=$(nproc)
echo "records: $n   cores: $cores   rounds: $rounds   work directory: $work"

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
# The identifier harmonization reads the panel's rsIDs.
mawk 'BEGIN { OFS = "\t" } NR == 1 { print "SNP", "CHR", "A1", "A2", "P"; next }
  { print "rs" (NR - 1), $2, $4, $5, $8 }' input.txt > ids.txt

threads=()
for t in 1 2 4 8; do [ "$t" -le "$cores" ] && threads+=("$t"); done

by_position='suppressMessages(library(talvenor)); a <- commandArgs(TRUE);
  invisible(harmonize_gwas_by_position(a[1], a[2], "panel.vcf.gz", "SNP", "CHR", "POS",
                                       c("A1", "A2"), flip = TRUE, threads = as.integer(a[3]),
                                       quiet = TRUE))'
by_identifier='suppressMessages(library(talvenor)); a <- commandArgs(TRUE);
  invisible(harmonize_gwas(a[1], a[2], "panel.vcf.gz", "CHR", "SNP", c("A1", "A2"),
                           threads = as.integer(a[3]), quiet = TRUE))'

# measure NAME COMMAND...: appends "NAME seconds kilobytes" to times.txt
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o one.time "$@" > /dev/null
  echo "$name $(cat one.time)" >> times.txt
}
: > times.txt
for round in $(seq "$rounds"); do
  measure zcat bash -c "zcat panel.vcf.gz | wc -l"
  rm -f mawk_out.txt
  measure mawk bash -c "mawk '{ print }' input.txt > mawk_out.txt"
  measure baseline Rscript -e 'suppressMessages(library(talvenor))'
  for t in "${threads[@]}"; do
    measure "position_index_$t" Rscript -e "$by_position" single.txt single_out.txt "$t"
    rm -f "out_$t.txt" "out_$t.txt.log" "ids_out_$t.txt" "ids_out_$t.txt.log"
    measure "position_$t" Rscript -e "$by_position" input.txt "out_$t.txt" "$t"
    measure "identifier_$t" Rscript -e "$by_identifier" ids.txt "ids_out_$t.txt" "$t"
  done
done
for t in "${threads[@]}"; do
  cmp -s out_1.txt "out_$t.txt" && cmp -s out_1.txt.log "out_$t.txt.log" &&
    cmp -s ids_out_1.txt "ids_out_$t.txt" && cmp -s ids_out_1.txt.log "ids_out_$t.txt.log" ||
    { echo "outputs differ between 1 and $t threads"; exit 1; }
done

Rscript -e '
  a <- commandArgs(TRUE); n <- as.numeric(a[1])
  times <- read.table("times.txt", col.names = c("name", "seconds", "kb"))
  med <- function(name) median(times$seconds[times$name == name])
  peak <- function(name) max(times$kb[times$name == name]) / 1024
  threads <- as.integer(strsplit(a[2], " ")[[1]])
  base <- med("baseline")
  four <- if (4 %in% threads) 4L else max(threads)
  index <- med(paste0("position_index_", four)) - base
  pass <- med(paste0("position_", four)) - med(paste0("position_index_", four))
  cat(sprintf("zcat | wc -l            %8.2f s\n", med("zcat")))
  cat(sprintf("mawk pass               %8.2f s\n", med("mawk")))
  cat(sprintf("index the VCF (%d thr)   %8.2f s   ratio to zcat %.2f (target <= 3)\n",
              four, index, index / med("zcat")))
  cat(sprintf("result-file pass (%d thr)%8.2f s   ratio to mawk %.2f (target <= 2)\n",
              four, pass, pass / med("mawk")))
  cat(sprintf("R start-up, package loaded %8.2f s (subtracted from the R timings)\n", base))
  for (op in c("position", "identifier")) {
    one <- med(paste0(op, "_1")) - base
    for (t in threads) {
      s <- med(paste0(op, "_", t)) - base
      cat(sprintf("%-10s %d thread%s %8.2f s   speed-up %.2f   peak %7.1f MB\n", op, t,
                  if (t == 1) " " else "s", s, one / s, peak(paste0(op, "_", t))))
    }
  }
' "$n" "${threads[*]}"
wc -l < out_1.txt | sed 's/^/output lines: /'
wc -l < out_1.txt.log | sed 's/^/log lines:    /'
