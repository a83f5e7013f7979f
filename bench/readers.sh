#!/usr/bin/env bash
# Line readers against the floors: wc -l (plain) and zcat | wc -l (gzip).
# Usage: bash bench/readers.sh   (BENCH_LINES=10000000 by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
bench_data
# Built as the package is: with libdeflate and ISA-L where installed.
sources=("$here/read_lines.cpp" "$here"/../src/io/*.cpp "$here"/../src/base/exception.cpp
         "$here"/../src/base/text.cpp "$here"/../src/base/thread_pool.cpp)
build() { g++ -std=c++17 -O2 -pthread -I"$here/../src" "$@" -o "$BENCH_DIR/read_lines"; }
build -DTALVENOR_HAVE_LIBDEFLATE -DTALVENOR_HAVE_ISAL "${sources[@]}" -ldeflate -lisal -lz 2> /dev/null ||
  build -DTALVENOR_HAVE_LIBDEFLATE "${sources[@]}" -ldeflate -lz 2> /dev/null ||
  build "${sources[@]}" -lz

bench_time wc_plain wc -l "$BENCH_FILE"
bench_time readers_plain "$BENCH_DIR/read_lines" "$BENCH_FILE"
bench_time zcat_wc sh -c "zcat '$BENCH_FILE.gz' | wc -l"
bench_time readers_gzip "$BENCH_DIR/read_lines" "$BENCH_FILE.gz"
echo "plain reader / wc -l:        $(ratio "$BENCH_readers_plain" "$BENCH_wc_plain")  (target <= 3)"
echo "gzip reader / zcat | wc -l:  $(ratio "$BENCH_readers_gzip" "$BENCH_zcat_wc")  (target <= 1.1)"
