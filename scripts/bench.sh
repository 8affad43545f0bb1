#!/bin/sh
# bench.sh: builds the benchmarks natively (optimised as shipped, with the benchmark library) in
# build/bench, runs every benchmark program there and the whole-file comparisons, and writes the
# summary rows they print (lines starting "summary|") to docs/benchmarks.md, with the date, the
# processor and the commit. Extra arguments go to each program, e.g. --benchmark_filter=engine
# (a filtered run prints its figures but leaves docs/benchmarks.md alone). JOBS=N limits the
# parallel build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_BENCH=ON -DRAWCONV_TESTS=OFF >/dev/null
cmake --build build/bench -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
log=$(mktemp "${TMPDIR:-/tmp}/rawconv-bench.XXXXXX")
trap 'rm -f "$log"' EXIT
for program in build/bench/bench/bench_*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@" | tee -a "$log"
done
scripts/bench-files.sh build/bench | tee -a "$log"
scripts/bench-python.sh | tee -a "$log"  # the Python package beside the engine in C++ and libsoxr
scripts/bench-gstreamer.sh build/bench | tee -a "$log"
scripts/bench-batch.sh build/bench | tee -a "$log"
[ $# -eq 0 ] || exit 0

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
# The two files this script writes do not count as changes: a run after a run would report them.
if [ -n "$(git status --porcelain --untracked-files=no -- . ':!docs/benchmarks.md' ':!README.md' 2>/dev/null)" ]; then
  commit="$commit (with changes not committed)"
fi
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
{
  echo "# Benchmarks"
  echo
  echo "Written by \`make bench\` (scripts/bench.sh); do not edit by hand."
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- processor: ${cpu:-unknown}, $(nproc --all 2>/dev/null || echo '?') logical processors, one used"
  echo "- commit: $commit"
  echo
  echo "Engine loops: 4096-frame blocks beside memcpy of the same bytes. Resampler: float in blocks"
  echo "of 4096 frames, each candidate's best of five repetitions run in random order; stereo beside"
  echo "each peer library's first setting whose measured quality is at least ours, mono and six"
  echo "channels beside libsoxr HQ, quality 1 beside libsoxr VHQ; and as cycles per output frame (at"
  echo "the clock measured by a chain of one-cycle adds) beside the machine's multiply-add limit for"
  echo "the filter, 2 x taps x channels operations per frame at the measured rate of multiply-add"
  echo "pairs of the widest table the processor runs (16 lanes where avx512 runs, else 8; the greater"
  echo "of the rate in the kernel's shape and that of the multiply and add units together): the ratio"
  echo "is the share of that limit reached. Opening: a converter of a pair alone (it designs the"
  echo "filter) beside one opened while another of the pair is open. Files: a 60-second file,"
  echo "best of five runs (rawconv and sox in turn), beside sox; through GStreamer, the element beside"
  echo "audioconvert ! audioresample at its default quality and at quality=10 (best of five in turn)."
  echo "Memory: rawconv's peak resident memory (GNU time) for a 10-minute file beside a 1-minute one."
  echo "Many files: 200 files of 3 s into a folder, rawconv -j on every processor beside a shell loop"
  echo "of one process per file (sox, ffmpeg with soxr, rawconv), best of three."
  echo
  echo "| job | rawconv | peer | ratio |"
  echo "|---|---|---|---|"
  sed -n 's/^summary| /| /p' "$log"
} > docs/benchmarks.md
echo "== wrote docs/benchmarks.md"

# The README's headline ratios: the rows beside memcpy, libsoxr and sox, between its markers.
headline=$(mktemp "${TMPDIR:-/tmp}/rawconv-headline.XXXXXX")
trap 'rm -f "$log" "$headline"' EXIT
sed -n 's/^summary| //p' "$log" | sed 's/ |$//' | awk -F' [|] ' '$3 ~ /^(memcpy|soxr|sox )/ {
  peer = $3; sub(/ [0-9.]+ [GMs]?[^ ]*$/, "", peer); sub(/ of the same bytes$/, "", peer)
  if ($4 ~ /as fast/) printf "- %s: %s as %s\n", $1, $4, peer
  else printf "- %s: %s the speed of %s\n", $1, $4, peer
}' > "$headline"
awk -v file="$headline" '
  /<!-- bench:end -->/ { while ((getline line < file) > 0) print line; skip = 0 }
  !skip { print }
  /<!-- bench:begin -->/ { skip = 1 }' README.md > README.md.new && mv README.md.new README.md
echo "== wrote the headline ratios to README.md"
