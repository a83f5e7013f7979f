#!/bin/bash
# Wide-file formatting benchmark: format_gwas of a file with COLUMNS columns
# and three data lines, against mawk copying the same file in the same run
# (the cost of its text). A file this shape should cost a small multiple of
# its text, not a fixed amount per column.
#
# Usage: bench/wide_formatting.sh [COLUMNS]     (default 1200000)
# Environment: BENCH_DIR (work directory, default a fresh mktemp -d, removed
# at the end), R_LIBS (where talvenor is installed), ROUNDS (default 3).
set -euo pipefail

COLUMNS="${1:-1200000}"
ROUNDS="${ROUNDS:-3}"
if [ -n "${BENCH_DIR:-}" ]; then DIR="$BENCH_DIR"; mkdir -p "$DIR"; else
  DIR="$(mktemp -d)"; trap 'rm -rf "$DIR"' EXIT; fi
INPUT="$DIR/wide_${COLUMNS}.txt"

if [ ! -s "$INPUT" ]; then
  mawk -v n="$COLUMNS" 'BEGIN {
    srand(3)
    printf "SNPID\tP"; for (i = 3; i <= n; i++) printf "\tC%d", i; printf "\n"
    for (r = 1; r <= 3; r++) {
      printf "rs%d\t%.6f", r, rand(); for (i = 3; i <= n; i++) printf "\t%d", int(1000 * rand())
      printf "\n"
    }
  }' > "$INPUT"
fi
printf 'MARKER SNPID\nPVALUE P\nSEPARATOR TAB\nPREFIX %s/formatted_\nPROCESS %s\n' "$DIR" "$INPUT" \
  > "$DIR/script.txt"

format_cmd=(Rscript -e "suppressMessages(library(talvenor)); invisible(format_gwas('$DIR/script.txt', quiet = TRUE))")
mawk_cmd=(sh -c "mawk -F'\t' -v OFS='\t' '{\$1 = \$1; print}' '$INPUT' > '$DIR/mawk_out.txt'")
r_cmd=(Rscript -e "invisible(NULL)")

# rounds alternate the commands; medians of wall seconds, peak memory of the last
run() {
  /usr/bin/time -f "%e %M" -o "$DIR/time.txt" "$@" > /dev/null 2>> "$DIR/stderr.txt"
  cat "$DIR/time.txt"
}
format_times=(); mawk_times=(); r_times=(); format_kb=0
for _ in $(seq "$ROUNDS"); do
  read -r t kb < <(run "${format_cmd[@]}"); format_times+=("$t"); format_kb=$kb
  read -r t _ < <(run "${mawk_cmd[@]}"); mawk_times+=("$t")
  read -r t _ < <(run "${r_cmd[@]}"); r_times+=("$t")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
t_format=$(median "${format_times[@]}"); t_mawk=$(median "${mawk_times[@]}"); t_r=$(median "${r_times[@]}")

echo "input: $COLUMNS columns, 3 data lines ($(du -h "$INPUT" | cut -f1)); $(nproc) cores"
printf '%-36s %8s s %8s KB\n' "format_gwas" "$t_format" "$format_kb"
printf '%-36s %8s s\n' "mawk copy of every field" "$t_mawk" "R start-up alone" "$t_r"
awk -v f="$t_format" -v m="$t_mawk" -v r="$t_r" 'BEGIN {
  printf "format / mawk = %.2f\n", f / m
  printf "(format - R start-up) / mawk = %.2f\n", (f - r) / m
}'
