#!/usr/bin/env bash
# fuzz.sh [--check] [SECONDS] [TARGET...]: builds the libFuzzer targets (build/fuzz: clang-14 with
# AddressSanitizer and UndefinedBehaviorSanitizer), makes their seed corpora (fuzz_seeds) and runs
# each target (wav, engine, plugin, registry, nls; default all) for SECONDS (default 60): first over its
# regression inputs (fuzz/regressions/TARGET), which must all pass, then fuzzing from its corpus.
# The corpus grows in build/fuzz/corpus/TARGET between runs; with --check (make test) each run
# starts from the seeds alone, in a folder of its own. FUZZ_JOBS=N runs N fuzzing processes per
# target. Findings are written to build/fuzz/findings/TARGET/; a target's last line is
# "TARGET: N runs, N edges, N s, clean" or "... FOUND <file>". Exit status 0 when all are clean.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-wav engine plugin registry nls}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzzjobs=${FUZZ_JOBS:-1}
dir=$root/build/fuzz
logs=$root/build/logs
mkdir -p "$logs"

echo "== build fuzz"
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
         -DCMAKE_CXX_COMPILER=clang++-14 -DRAWCONV_SANITIZE=ON -DRAWCONV_FUZZ=ON -DRAWCONV_TESTS=OFF &&
       cmake --build "$dir" -j "$jobs" --target fuzz_seeds $(printf '%s_fuzz ' $targets); } \
       >"$logs/fuzz-build.log" 2>&1; then
  tail -n 30 "$logs/fuzz-build.log"
  echo "fuzz: BUILD FAILED (see build/logs/fuzz-build.log)"
  exit 1
fi

work=$dir
if [ $check -eq 1 ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-fuzz.XXXXXX"); fi
"$dir/fuzz/fuzz_seeds" "$work/seeds" || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The plug-in target keeps a private settings store in a temporary folder; in memory where the
# system has a place for it, as the store flushes every save to disk.
fuzztmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && fuzztmp=/dev/shm

status=0
for t in $targets; do
  bin=$dir/fuzz/${t}_fuzz log=$logs/fuzz-$t.log corpus=$work/corpus/$t findings=$dir/findings/$t
  mkdir -p "$corpus" "$findings"
  regressions=()
  if [ -d "fuzz/regressions/$t" ] && [ -n "$(ls -A "fuzz/regressions/$t")" ]; then
    regressions=("fuzz/regressions/$t"/*)
  fi
  if [ ${#regressions[@]} -gt 0 ] && ! TMPDIR=$fuzztmp "$bin" "${regressions[@]}" >"$log" 2>&1; then
    echo "$t: a regression input fails again (see build/logs/fuzz-$t.log)"
    status=1
    continue
  fi
  fork=()
  [ "$fuzzjobs" -gt 1 ] && fork=(-fork="$fuzzjobs" -ignore_crashes=0)
  start=$(date +%s)
  TMPDIR=$fuzztmp "$bin" "${fork[@]}" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$work/seeds/$t" >>"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  edges=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+')
  found=$(grep -Eo "Test unit written to [^ ]+" "$log" | tail -n 1 | sed 's/Test unit written to //')
  if [ $rc -ne 0 ] || [ -n "$found" ]; then
    echo "$t: ${runs:-0} runs, ${edges:-0} edges, $took s, FOUND ${found:-a failure} (see build/logs/fuzz-$t.log)"
    status=1
  else
    echo "$t: ${runs:-0} runs, ${edges:-0} edges, $took s, clean"
  fi
done
[ $check -eq 1 ] && rm -rf "$work"
exit $status
