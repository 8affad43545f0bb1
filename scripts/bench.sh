#!/bin/sh
# bench.sh: builds the benchmarks natively (optimised as shipped, with the benchmark library) in
# build/bench and runs every benchmark program there. Extra arguments go to each program, e.g.
# --benchmark_filter=engine. JOBS=N limits the parallel build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_BENCH=ON -DRAWCONV_TESTS=OFF >/dev/null
cmake --build build/bench -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
for program in build/bench/bench/bench_*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
scripts/bench-files.sh build/bench
