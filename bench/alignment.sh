#!/usr/bin/env bash
# Allele alignment: a generated bgzip VCF panel of N records with INFO/AF
# and a study of N markers derived from it (default 10 million each).
#
#   bench/alignment.sh [N]        (R_LIBS must reach an installed talvenor;
#                                  data.table is installed from CRAN into the
#                                  work directory when R does not have it)
#
# Reports medians of 3 rounds; within a round the commands alternate, so the
# shared machine's noise falls on all of them alike:
#   ratio = align_alleles / `zcat panel.vcf.gz`                  (target <= 2),
#   on the threads asked for and on one thread;
#   the same run's peak memory, and a data.table join on chromosome and
#   position with the allele rules (the simplest fair alternative in R).
set -euo pipefail
n="${1:-10000000}"
work="${BENCH_DIR:-$(mktemp -d)}"
threads="${BENCH_THREADS:-$(nproc)}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$work"
cd "$work"
echo "records: $n   cores: $(nproc)   threads: $threads   work directory: $work"

if [ ! -s panel.vcf.gz ]; then
  # 22 chromosomes; mostly SNPs (some A/T and C/G), indels, MNPs, 2% multi-allelic,
  # frequencies with 4 digits as panels print them.
  mawk -v n="$n" 'BEGIN {
    srand(11); split("A C G T", b, " ");
    print "##fileformat=VCFv4.2";
    print "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Allele frequency\">";
    print "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
    per = int(n / 22) + 1; c = 1; p = 10000; k = 0;
    for (i = 1; i <= n; i++) {
      if (k == per) { c++; p = 10000; k = 0 }
      k++; p += 1 + int(rand() * 300); r = b[int(rand() * 4) + 1]; u = rand();
      a = b[(index("ACGT", r) + int(rand() * 3)) % 4 + 1]; af = sprintf("%.4g", rand() ^ 3);
      if (u < 0.86) { ref = r; alt = a }
      else if (u < 0.92) { ref = r "AT"; alt = r }
      else if (u < 0.96) { ref = r; alt = r "GC" }
      else if (u < 0.98) { ref = r "C"; alt = a "T" }
      else { ref = r; alt = a "," b[(index("ACGT", a) % 4) + 1]; af = af "," sprintf("%.3g", rand() / 20) }
      # the INFO fields of a 1000 Genomes sites file, AF second as there
      printf "%d\t%d\trs%d\t%s\t%s\t100\tPASS\tAC=%d;AF=%s;AN=5008;NS=2504;DP=%d;EAS_AF=%.2g;AMR_AF=%.2g;AFR_AF=%.2g;EUR_AF=%.2g;SAS_AF=%.2g;AA=.|||;VT=%s\n",
             c, p, i, ref, alt, int(rand() * 5008), af, 10000 + int(rand() * 20000), rand(),
             rand(), rand(), rand(), rand(), u < 0.86 ? "SNP" : "INDEL";
    }
  }' | bgzip -@ "$threads" > panel.vcf.gz
  # One study line per record, in panel order: kept, swapped, on the other
  # strand (kept or swapped), not in the panel, with frequencies near the panel's.
  zcat panel.vcf.gz | mawk 'BEGIN {
    srand(5); OFS = "\t"; print "SNP", "CHR", "BP", "EA", "NEA", "BETA", "SE", "P", "EAF", "N";
    comp["A"] = "T"; comp["T"] = "A"; comp["C"] = "G"; comp["G"] = "C";
  }
  /^#/ { next }
  {
    split($8, info, ";"); f = substr(info[2], 4) + 0; u = rand(); ea = $5; nea = $4; pos = $2;
    if (index(ea, ",")) ea = substr(ea, 1, 1);  # the first ALT of a multi-allelic record
    if (u < 0.3) { nea = ea; ea = $4; f = 1 - f }
    else if (u < 0.37 && length($4) == 1 && length(ea) == 1) { ea = comp[ea]; nea = comp[$4] }
    else if (u < 0.4 && length($4) == 1 && length(ea) == 1) { nea = comp[ea]; ea = comp[$4]; f = 1 - f }
    else if (u < 0.43) { pos = pos + 1 }
    printf "m%d\t%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.3g\t%.4f\t%d\n", NR, $1, pos, ea, nea,
           (rand() - 0.5) / 5, 0.01 + rand() / 50, rand(), f, 5000 + int(rand() * 1000);
  }' > study.txt
fi

if ! Rscript -e 'quit(status = !requireNamespace("data.table", quietly = TRUE))'; then
  mkdir -p rlib
  export R_LIBS="${R_LIBS:+$R_LIBS:}$work/rlib"
  Rscript -e 'quit(status = !requireNamespace("data.table", quietly = TRUE))' ||
    Rscript -e 'install.packages("data.table", lib = "rlib", repos = "https://cloud.r-project.org")' > /dev/null 2>&1
fi

cat > align.R <<'EOF'
suppressMessages(library(talvenor))
invisible(align_alleles("study.txt", "aligned.txt", "panel.vcf.gz",
  c(chr = "CHR", pos = "BP", effect_allele = "EA", other_allele = "NEA", effect = "BETA",
    freq = "EAF"), quiet = TRUE))
EOF
# The same rule with data.table: join on chromosome and position, then the
# allele cases as vector operations (multi-allelic records split first).
cat > datatable.R <<'EOF'
suppressMessages(library(data.table))
setDTthreads(as.integer(Sys.getenv("BENCH_THREADS", "0")))
vcf <- fread(cmd = "zcat panel.vcf.gz | grep -v '^##'", sep = "\t",
             select = c("#CHROM", "POS", "REF", "ALT", "INFO"),
             col.names = c("CHR", "BP", "REF", "ALT", "INFO"), colClasses = list(character = 1))
vcf[, AF := substring(tstrsplit(INFO, ";", fixed = TRUE)[[2]], 4)][, INFO := NULL]  # AC=..;AF=..
multi <- grepl(",", vcf$ALT, fixed = TRUE)
vcf <- rbind(vcf[!multi],
             vcf[multi, .(CHR, BP, REF, ALT = tstrsplit(ALT, ",")[[1]], AF = tstrsplit(AF, ",")[[1]])],
             vcf[multi, .(CHR, BP, REF, ALT = tstrsplit(ALT, ",")[[2]], AF = tstrsplit(AF, ",")[[2]])])
vcf[, AF := as.numeric(AF)]
study <- fread("study.txt", colClasses = list(character = c("CHR", "BETA", "EAF")))
study[, row := .I]
m <- vcf[study, on = c("CHR", "BP"), allow.cartesian = TRUE]
comp <- c(A = "T", C = "G", G = "C", T = "A")
ce <- comp[m$EA]; co <- comp[m$NEA]
m[, status := fifelse(is.na(REF), "not_found",
  fifelse(EA == ALT & NEA == REF, "kept", fifelse(EA == REF & NEA == ALT, "swapped",
  fifelse(ce == ALT & co == REF & !is.na(ce), "flipped",
  fifelse(ce == REF & co == ALT & !is.na(ce), "flipped_swapped", "allele_mismatch")))))]
pal <- m$EA == comp[m$NEA] & !is.na(comp[m$NEA]) &
  ((m$EA == m$ALT & m$NEA == m$REF) | (m$EA == m$REF & m$NEA == m$ALT)) %in% TRUE
f <- as.numeric(m$EAF)
resolved <- pal & abs(f - 0.5) > 0.08 & abs(m$AF - 0.5) > 0.08
m[pal, status := fifelse(resolved[pal], "palindromic_resolved", "ambiguous")]
m[, rank := match(status, c("kept", "swapped", "palindromic_resolved", "flipped",
                            "flipped_swapped", "ambiguous", "allele_mismatch", "not_found"))]
setorder(m, row, rank)
m <- m[!duplicated(row)]
f <- as.numeric(m$EAF)
swap <- m$status %in% c("swapped", "flipped_swapped") |
  (m$status == "palindromic_resolved" & (f > 0.5) != (m$AF > 0.5))
m[swap, `:=`(BETA = fifelse(startsWith(BETA, "-"), substring(BETA, 2), paste0("-", BETA)),
             EAF = as.character(1 - as.numeric(EAF)))]
m[status %in% c("kept", "swapped", "flipped", "flipped_swapped", "palindromic_resolved"),
  `:=`(EA = ALT, NEA = REF)]
fwrite(m[, .(SNP, CHR, BP, EA, NEA, BETA, SE, P, EAF, N, align_status = status)],
       "aligned_dt.txt", sep = "\t")
EOF

# run NAME COMMAND...: appends "seconds peak_kb" to NAME.times
run() { local name=$1; shift; /usr/bin/time -f "%e %M" -a -o "$name.times" "$@" > /dev/null; }
rm -f ./*.times
for round in 1 2 3; do
  run zcat bash -c "zcat panel.vcf.gz > /dev/null"
  TALVENOR_THREADS="$threads" run align Rscript align.R
  TALVENOR_THREADS=1 run align1 Rscript align.R
  run baseline Rscript -e 'suppressMessages(library(talvenor))'
  BENCH_THREADS="$threads" run datatable Rscript datatable.R
done
median() { sort -g -k1,1 "$1.times" | sed -n 2p; }
read zcat_s _ < <(median zcat)
read align_s align_kb < <(median align)
read align1_s align1_kb < <(median align1)
read base_s base_kb < <(median baseline)
read dt_s dt_kb < <(median datatable)
awk -v z="$zcat_s" -v a="$align_s" -v b="$base_s" -v akb="$align_kb" -v bkb="$base_kb" \
    -v a1="$align1_s" \
    -v d="$dt_s" -v dkb="$dt_kb" -v n="$n" 'BEGIN {
  printf "zcat panel.vcf.gz        %8.2f s\n", z;
  printf "align_alleles            %8.2f s   ratio to zcat %.2f (target <= 2); R start-up %.2f s\n", a, a / z, b;
  printf "  on 1 thread            %8.2f s   ratio to zcat %.2f\n", a1, a1 / z;
  printf "  peak memory            %8.0f MB  (%.1f bytes per record above R)\n", akb / 1024, (akb - bkb) * 1024 / n;
  printf "data.table join + rules  %8.2f s   ratio to zcat %.2f; peak %.0f MB\n", d, d / z, dkb / 1024;
  printf "align_alleles / data.table %6.2f\n", a / d;
}'
tail -n +2 aligned.txt | cut -f 11 | sort | uniq -c | sort -rn
# the alternative is fair only when it finds what align_alleles finds
paste <(cut -f 11 aligned.txt) <(cut -f 11 aligned_dt.txt) | tail -n +2 |
  awk '{ same += $1 == $2 } END { printf "statuses the data.table join agrees on: %d of %d\n", same, NR }' 
