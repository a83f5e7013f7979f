#!/bin/bash
# Formatting benchmark: format_gwas with lambda estimated from the file (two
# passes, one written file) against references doing the same work, measured
# in the same run:
#   - mawk reading the file and writing every line with one computed column
#     appended (the streaming floor of reading and writing), and
#   - data.table with one thread: fread, the same high-quality filter (minor
#     allele frequency above 0.01, imputation quality above 0.3), lambda from
#     the median chi-square, the corrected standard error and p-value, the
#     effective sample size, fwrite (what an R user does).
# Commands alternate within each of ROUNDS rounds (default 3); figures are
# medians. format_gwas runs at 1, 2, 4 and 8 threads (up to the cores), and
# at 4 threads (or the cores) into a ".gz" output as well.
# Targets: at most 2 x mawk, at most 1/3 of data.table; at 4 threads at
# least 2.5 x faster than at 1; the ".gz" output in at most 2 x the plain.
# The start of R (with talvenor, or with data.table, loaded) is measured in
# every round and subtracted from the R timings. The compressor's own cost
# is measured too: bench/deflate_blocks packs the plain output into the
# same BGZF blocks on one thread (libdeflate where installed, as the package
# is built), which bounds the ".gz" run from below at a given thread count.
#
# Usage: bench/formatting.sh [LINES]       (default 10000000); the work
# folder comes from mktemp -d (TMPDIR=/dev/shm leaves the disk out)
# Environment: R_LIBS (where talvenor is installed); data.table from Debian's
# r-cran-data.table (or DT_LIB, a library holding it).
set -euo pipefail

LINES="${1:-10000000}"
ROUNDS="${ROUNDS:-3}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
DT_LIB="${DT_LIB:-}"
INPUT="$DIR/gwas_${LINES}.txt"
CORES=$(nproc)
Rscript "$HERE/generate_gwas.R" "$LINES" "$INPUT" 7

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

# The formatter names its output after its input: a ".gz" name that holds
# plain text (the reader goes by the content) asks for a gzip output.
ln -s "$INPUT" "$DIR/named_${LINES}.txt.gz"
sed "s|^PROCESS .*|PROCESS $DIR/named_${LINES}.txt.gz|" "$DIR/script.txt" > "$DIR/script_gz.txt"

THREADS=()
for t in 1 2 4 8; do [ "$t" -le "$CORES" ] && THREADS+=("$t"); done
GZ_THREADS=1
for t in "${THREADS[@]}"; do [ "$t" -le 4 ] && GZ_THREADS=$t; done
DT_LOAD="library(data.table${DT_LIB:+, lib.loc = '$DT_LIB'})"
CXX="$(R CMD config CXX17) $(R CMD config CXX17FLAGS)"
DEFLATE_BLOCKS="$DIR/deflate_blocks"
$CXX -I"$HERE/../src" -DTALVENOR_HAVE_LIBDEFLATE -o "$DEFLATE_BLOCKS" "$HERE/deflate_blocks.cpp" \
  "$HERE/../src/io/bgzf.cpp" "$HERE/../src/io/deflate_block.cpp" -ldeflate -lz 2> /dev/null ||
  $CXX -I"$HERE/../src" -o "$DEFLATE_BLOCKS" "$HERE/deflate_blocks.cpp" \
    "$HERE/../src/io/bgzf.cpp" "$HERE/../src/io/deflate_block.cpp" -lz
HAVE_DT=0
Rscript -e "$DT_LOAD" > /dev/null 2>&1 && HAVE_DT=1

start_cmd() { Rscript -e "suppressMessages(library(talvenor))"; }
dt_start_cmd() { Rscript -e "suppressMessages($DT_LOAD)"; }
format_cmd() {
  Rscript -e "suppressMessages(library(talvenor)); invisible(format_gwas('$DIR/${2:-script}.txt', quiet = TRUE, threads = $1))"
}
mawk_cmd() { mawk -F'\t' '{print $0 "\t" $9*2}' "$INPUT" > "$DIR/mawk_out.txt"; }
dt_cmd() {
  Rscript -e "$DT_LOAD; setDTthreads(1)
    x <- fread('$INPUT', nThread = 1)
    maf <- ifelse(x\$EAF > 0.5, 1 - x\$EAF, x\$EAF)
    x <- x[!is.na(maf) & maf > 0.01 & !is.na(INFO) & INFO > 0.3]
    chi <- qchisq(x\$P, 1, lower.tail = FALSE)
    lambda <- median(chi, na.rm = TRUE) / qchisq(0.5, 1)
    if (lambda > 1) {
      x[, SE_gc := SE * sqrt(lambda)]
      x[, P_gc := pchisq(chi / lambda, 1, lower.tail = FALSE)]
    } else {
      x[, SE_gc := SE]
      x[, P_gc := P]
    }
    x[, N_effective := N * INFO]
    fwrite(x, '$DIR/dt_out.txt', sep = '\t', nThread = 1)"
}

# measure NAME FUNCTION [ARGUMENT]: appends "NAME seconds kilobytes" to times.txt
export DIR INPUT DT_LOAD
export -f start_cmd dt_start_cmd format_cmd mawk_cmd dt_cmd
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$DIR/one.time" bash -c "$*" > /dev/null 2>> "$DIR/stderr.txt"
  echo "$name $(cat "$DIR/one.time")" >> "$DIR/times.txt"
}
: > "$DIR/times.txt"
echo "input: $LINES lines, $(du -hL "$INPUT" | cut -f1); cores: $CORES; rounds: $ROUNDS"
for round in $(seq "$ROUNDS"); do
  measure start start_cmd
  measure mawk mawk_cmd
  [ "$HAVE_DT" = 1 ] && measure dt_start dt_start_cmd
  [ "$HAVE_DT" = 1 ] && measure data.table dt_cmd
  for t in "${THREADS[@]}"; do
    rm -f "$DIR/formatted_gwas_${LINES}.txt"
    measure "format_$t" format_cmd "$t"
    # a checksum, not a copy: the disk's write-back is part of what is timed
    cksum < "$DIR/formatted_gwas_${LINES}.txt" > "$DIR/sum_$t.txt"
    if [ "$t" = 1 ]; then
      lines_written=$(wc -l < "$DIR/formatted_gwas_${LINES}.txt")
      echo "deflate $("$DEFLATE_BLOCKS" "$DIR/formatted_gwas_${LINES}.txt" 1 | cut -d' ' -f1) 0" \
        >> "$DIR/times.txt"
    fi
    rm -f "$DIR/formatted_gwas_${LINES}.txt"
  done
  rm -f "$DIR/formatted_named_${LINES}.txt.gz"
  measure "format_gz_$GZ_THREADS" format_cmd "$GZ_THREADS" script_gz
  gzip -dc "$DIR/formatted_named_${LINES}.txt.gz" | cksum > "$DIR/sum_gz.txt"
done
cmp -s "$DIR/sum_1.txt" "$DIR/sum_gz.txt" || { echo "the .gz output differs from the plain one"; exit 1; }
for t in "${THREADS[@]}"; do
  cmp -s "$DIR/sum_1.txt" "$DIR/sum_$t.txt" || { echo "outputs differ at $t threads"; exit 1; }
done
echo "output lines (header included): $lines_written"
[ "$HAVE_DT" = 1 ] && echo "data.table lines (header included): $(wc -l < "$DIR/dt_out.txt")"
Rscript -e '
  times <- read.table(commandArgs(TRUE)[1], col.names = c("name", "seconds", "kb"))
  threads <- as.integer(strsplit(commandArgs(TRUE)[2], " ")[[1]])
  med <- function(name) median(times$seconds[times$name == name])
  peak <- function(name) max(times$kb[times$name == name]) / 1024
  start <- med("start")
  cat(sprintf("%-30s %8.2f s (subtracted from the R timings)\n", "R start-up, talvenor loaded", start))
  cat(sprintf("%-30s %8.2f s\n", "mawk pass, one computed column", med("mawk")))
  dt <- if (any(times$name == "data.table")) med("data.table") - med("dt_start") else NA
  if (!is.na(dt)) cat(sprintf("%-30s %8.2f s (start-up %.2f s subtracted)\n", "data.table, same work", dt,
                              med("dt_start")))
  one <- med("format_1") - start
  for (t in threads) {
    s <- med(paste0("format_", t)) - start
    cat(sprintf("format_gwas %d thread%s  %8.2f s  speed-up %.2f  / mawk %.2f (<= 2)%s  peak %.1f MB\n",
                t, if (t == 1) " " else "s", s, one / s, s / med("mawk"),
                if (is.na(dt)) "" else sprintf("  / data.table %.2f (<= 0.33)", s / dt),
                peak(paste0("format_", t))))
  }
  gz <- as.integer(commandArgs(TRUE)[3])
  s <- med(paste0("format_", gz)) - start
  g <- med(paste0("format_gz_", gz)) - start
  deflate <- med("deflate")
  cat(sprintf("format_gwas %d threads into .gz  %8.2f s  / plain output %.2f (<= 2)  peak %.1f MB\n",
              gz, g, g / s, peak(paste0("format_gz_", gz))))
  cat(sprintf("compressing the plain output, 1 thread  %8.2f s; on %d threads at best %.2f s = %.2f x the plain output\n",
              deflate, gz, deflate / gz, deflate / gz / s))
' "$DIR/times.txt" "${THREADS[*]}" "$GZ_THREADS"
