#!/usr/bin/env bash
# Selection of independent markers and sampling of common markers on
# generated inputs, against mawk passes over the same inputs measured in the
# same run (the streaming floor), at 1, 2, 4 and 8 threads (up to the
# machine's cores). Commands alternate within each of ROUNDS rounds
# (default 3); every figure is the median over the rounds.
#
#   bench/selection.sh [MARKERS] [selection|sampling|all]
#     (R_LIBS must reach an installed talvenor; needs mawk)
#   BEFORE_LIB=DIR also times the talvenor installed in library DIR at 1 and
#     4 threads in the same rounds, and checks that both give the same bytes.
#
#   selection: MARKERS markers on 22 chromosomes with LD files holding
#     2 x MARKERS pairs (headerless, one file per chromosome); reference: one
#     mawk pass over the GWAS file and every LD file. Target: within 3 x.
#   sampling: 5 studies of MARKERS lines each (95 % shared markers, 10 %
#     failing the quality filter); reference: the passes the sampling makes,
#     done by mawk: one filtering pass per study, then one copying pass per
#     group and study (1000 line numbers each). Target: within 2 x.
#   scaling: speed-up over 1 thread (target at 4 threads: >= 2.5), and the
#     peak memory of each run. Outputs are compared between thread counts.
# The start of R with the package loaded is measured in every round and
# subtracted from the R timings: no thread count can change it.
set -euo pipefail
MARKERS=${1:-10000000}
PART=${2:-all}
rounds=${ROUNDS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cores=$(nproc)
echo "markers: $MARKERS   cores: $cores   rounds: $rounds   work directory: $WORK"
threads=()
for t in 1 2 4 8; do [ "$t" -le "$cores" ] && threads+=("$t"); done
before_threads=()
if [ -n "${BEFORE_LIB:-}" ]; then
  for t in 1 4; do [ "$t" -le "$cores" ] && before_threads+=("$t"); done
fi

if [ "$PART" != sampling ]; then
  mawk -v n="$MARKERS" 'BEGIN {
    srand(3); print "SNP\tCHR\tPOS\tEA\tNEA\tBETA\tSE\tP"
    per = int(n / 22); id = 0
    for (c = 1; c <= 22; c++) {
      m = c < 22 ? per : n - id
      for (i = 0; i < m; i++) {
        id++
        p = rand(); if (rand() < 0.01) p = "NA"; else p = sprintf("%.4g", p ^ 3)
        printf "rs%d\t%d\t%d\tA\tG\t%.4f\t%.4f\t%s\n", id, c, i * 150 + 1, rand() - 0.5,
          0.01 + rand() * 0.1, p
      }
    }
  }' > gwas.txt
  # Two pairs per marker, with neighbours up to 30 markers away.
  mawk -v n="$MARKERS" 'BEGIN {
    srand(5); per = int(n / 22); id = 0
    for (c = 1; c <= 22; c++) {
      m = c < 22 ? per : n - id
      file = "ld_" c ".txt"
      for (i = 1; i <= m; i++) {
        for (k = 0; k < 2; k++) {
          j = i + 1 + int(rand() * 30); if (j > m) j = m
          printf "rs%d rs%d %.3f\n", id + i, id + j, rand() ^ 2 > file
        }
      }
      close(file); id += m
    }
  }'
  for t in "${threads[@]}" "${before_threads[@]/#/before_}"; do
    mkdir -p "sel_$t"
    {
      echo "MARKER SNP"; echo "PVALUE P"; echo "LD 0.3"
      for c in $(seq 1 22); do echo "LD_FILE $c $WORK/ld_$c.txt"; done
      echo "PREFIX $WORK/sel_$t/independent_"; echo "PROCESS $WORK/gwas.txt"
    } > "select_$t.txt"
  done
fi

if [ "$PART" != selection ]; then
  STUDIES=()
  for s in 1 2 3 4 5; do
    STUDIES+=("$WORK/study$s.txt")
    mawk -v n="$MARKERS" -v s="$s" 'BEGIN {
      srand(20 + s); print "SNP\tCHR\tPOS\tEA\tNEA\tEAF\tINFO\tBETA\tSE\tP"
      for (i = 1; i <= n; i++) {
        id = rand() < 0.05 ? "s" s "_" i : "rs" i
        info = rand() < 0.1 ? rand() * 0.3 : 0.3 + rand() * 0.7
        printf "%s\t%d\t%d\tA\tG\t%.4f\t%.3f\t%.4f\t%.4f\t%.4g\n", id, 1 + int(i * 22 / n), i,
          rand(), info, rand() - 0.5, 0.01 + rand() * 0.1, rand()
      }
    }' > "study$s.txt"
  done
  for t in "${threads[@]}" "${before_threads[@]/#/before_}"; do
    mkdir -p "sam_$t"
    {
      echo "MARKER SNP"; echo "FREQLABEL EAF"; echo "IMP_QUALITY INFO"
      echo "PREFIX $WORK/sam_$t/re"
      for f in "${STUDIES[@]}"; do echo "PROCESS $f"; done
    } > "sample_$t.txt"
  done
  # 1000 line numbers per group for the reference copies.
  mawk -v n="$MARKERS" 'BEGIN { srand(9); for (k = 0; k < 1000; k++) print 2 + int(rand() * n) }' \
    > sample_lines.txt
  {
    echo "set -e"
    for f in "${STUDIES[@]}"; do
      echo "mawk -F'\t' 'NR > 1 && \$7 != \"NA\" && \$7 >= 0.3 && \$6 != \"NA\" { n++ } END { print n }' '$f'"
    done
    for g in 1 2 3 4; do
      for f in "${STUDIES[@]}"; do
        echo "mawk 'NR == FNR { keep[\$1]; next } FNR == 1 || FNR in keep' sample_lines.txt '$f' > reference_copy.txt"
      done
    done
  } > sampling_reference.sh
fi

select_run='suppressMessages(library(talvenor)); a <- commandArgs(TRUE);
  invisible(select_independent(a[1], threads = as.integer(a[2]), quiet = TRUE))'
sample_run='suppressMessages(library(talvenor)); a <- commandArgs(TRUE); set.seed(1);
  invisible(sample_common_markers(a[1], threads = as.integer(a[2]), quiet = TRUE))'

# measure NAME [LIB] COMMAND...: appends "NAME seconds kilobytes" to times.txt
measure() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o one.time "$@" > /dev/null
  echo "$name $(cat one.time)" >> times.txt
}
: > times.txt
for round in $(seq "$rounds"); do
  measure start Rscript -e 'suppressMessages(library(talvenor))'
  if [ "$PART" != sampling ]; then
    measure mawk_selection bash -c "
      mawk -F'\t' 'NR > 1 && \$8 != \"NA\" { n++ } END { print n }' gwas.txt
      mawk '\$3 >= 0.3 { n++ } END { print n }' ld_*.txt"
    for t in "${threads[@]}"; do
      measure "selection_$t" Rscript -e "$select_run" "select_$t.txt" "$t"
    done
    for t in "${before_threads[@]}"; do
      measure "selection_before_$t" env R_LIBS="$BEFORE_LIB" Rscript -e "$select_run" \
        "select_before_$t.txt" "$t"
    done
  fi
  if [ "$PART" != selection ]; then
    measure mawk_sampling bash sampling_reference.sh
    for t in "${threads[@]}"; do
      measure "sampling_$t" Rscript -e "$sample_run" "sample_$t.txt" "$t"
    done
    for t in "${before_threads[@]}"; do
      measure "sampling_before_$t" env R_LIBS="$BEFORE_LIB" Rscript -e "$sample_run" \
        "sample_before_$t.txt" "$t"
    done
  fi
done

# Every thread count (and the build before) writes the same bytes.
for op in sel sam; do
  [ -d "${op}_1" ] || continue
  for other in "${threads[@]}" "${before_threads[@]/#/before_}"; do
    diff -r "${op}_1" "${op}_$other" > /dev/null ||
      { echo "$op: outputs differ between 1 thread and $other"; exit 1; }
  done
done

Rscript -e '
  a <- commandArgs(TRUE)
  times <- read.table("times.txt", col.names = c("name", "seconds", "kb"))
  med <- function(name) median(times$seconds[times$name == name])
  peak <- function(name) max(times$kb[times$name == name]) / 1024
  threads <- as.integer(strsplit(a[1], " ")[[1]])
  before <- if (nzchar(a[2])) as.integer(strsplit(a[2], " ")[[1]]) else integer()
  start <- med("start")
  cat(sprintf("R start-up, package loaded %8.2f s (subtracted from the R timings)\n", start))
  run <- function(name) med(name) - start
  for (op in c("selection", "sampling")) {
    if (!any(times$name == paste0("mawk_", op))) next
    reference <- med(paste0("mawk_", op))
    four <- if (4 %in% threads) 4L else max(threads)
    cat(sprintf("%-9s mawk reference        %8.2f s\n", op, reference))
    cat(sprintf("%-9s / mawk at 1 thread: %.2f, at %d threads: %.2f (target <= %d)\n", op,
                run(paste0(op, "_1")) / reference, four, run(paste0(op, "_", four)) / reference,
                if (op == "selection") 3L else 2L))
    one <- run(paste0(op, "_1"))
    for (t in threads) {
      s <- run(paste0(op, "_", t))
      cat(sprintf("%-9s %d thread%s %8.2f s   speed-up %.2f   peak %7.1f MB\n", op, t,
                  if (t == 1) " " else "s", s, one / s, peak(paste0(op, "_", t))))
    }
    for (t in before) {
      s <- run(paste0(op, "_before_", t))
      cat(sprintf("%-9s before, %d thread%s %8.2f s   now / before %.2f\n", op, t,
                  if (t == 1) " " else "s", s, run(paste0(op, "_", t)) / s))
    }
  }
' "${threads[*]}" "${before_threads[*]}"
if [ -d sel_1 ]; then
  echo "selection kept: $(($(wc -l < sel_1/independent_gwas.txt) - 1)) of $MARKERS"
fi
