# Shared by the benchmarks: a cached 16-column GWAS file of $BENCH_LINES lines
# (plain and gzip) in $BENCH_DIR, and a timer that prints wall seconds and
# peak memory of one command.
BENCH_DIR="${BENCH_DIR:-/tmp/talvenor_bench}"
BENCH_LINES="${BENCH_LINES:-10000000}"
mkdir -p "$BENCH_DIR"
BENCH_FILE="$BENCH_DIR/gwas_${BENCH_LINES}.txt"

bench_data() {
  if [ ! -s "$BENCH_FILE" ]; then
    Rscript "$(dirname "${BASH_SOURCE[0]}")/generate_gwas.R" "$BENCH_LINES" "$BENCH_FILE" 7
  fi
  if [ ! -s "$BENCH_FILE.gz" ]; then
    gzip -c -6 "$BENCH_FILE" > "$BENCH_FILE.gz"
  fi
}

# bench_time LABEL COMMAND...: median wall seconds of 3 runs, and peak memory
bench_time() {
  local label=$1; shift
  local times=() memory=0
  for run in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$BENCH_DIR/time.txt" "$@" > /dev/null 2>> "$BENCH_DIR/stderr.txt"
    read -r seconds kilobytes < "$BENCH_DIR/time.txt"
    times+=("$seconds")
    memory=$kilobytes
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)
  printf '%-40s %8.2f s %10d KB\n' "$label" "$median" "$memory"
  eval "BENCH_${label//[^A-Za-z0-9]/_}=$median"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
