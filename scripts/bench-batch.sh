#!/usr/bin/env bash
# bench-batch.sh BUILD: many files at once. 200 files of 3 s (16-bit stereo, 44.1 kHz) resampled
# to 48 kHz into a folder: rawconv -j (all the processors, threads of one process) beside a shell
# loop of one process per file of sox, of ffmpeg (its soxr resampler) and of rawconv itself; and
# rawconv -j 1 beside that last loop, the cost of a process per file on one processor. Each way
# runs three times, in turn with the others, into a new folder each time; the best wall time
# counts. Prints "summary|" rows for docs/benchmarks.md.
set -eu
build=$1
rawconv=$build/tools/rawconv/rawconv
wavgen=$build/tools/wavgen/wavgen
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-bench-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=200
jobs=$(nproc 2>/dev/null || echo 1)

mkdir "$work/in"
"$wavgen" -r 44100 -b 16 -c 2 -s 3 "$work/one.wav"
for i in $(seq -w 1 $files); do cp "$work/one.wav" "$work/in/take$i.wav"; done
frames=$((files * 3 * 44100))

rawconv_batch() { "$rawconv" -q -j "$1" -r 48k -o "$2" "$work"/in/*.wav; }
rawconv_loop() { mkdir "$1"; for f in "$work"/in/*.wav; do "$rawconv" -q -r 48k "$f" "$1/${f##*/}"; done; }
sox_loop() { mkdir "$1"; for f in "$work"/in/*.wav; do sox -D -V1 "$f" -r 48000 "$1/${f##*/}"; done; }
ffmpeg_loop() {
  mkdir "$1"
  for f in "$work"/in/*.wav; do
    ffmpeg -nostdin -v error -i "$f" -af aresample=resampler=soxr -ar 48000 "$1/${f##*/}"
  done
}

run=0
best() {  # best FUNCTION ARG: the wall time of one run in nanoseconds, into a new folder
  local start end
  run=$((run + 1))
  start=$(date +%s%N); "$@" "$work/out$run" >/dev/null 2>&1; end=$(date +%s%N)
  rm -rf "$work/out$run"
  echo $((end - start))
}
declare -A t
for _ in 1 2 3; do
  for way in "rawconv_batch $jobs" "rawconv_batch 1" rawconv_loop sox_loop ffmpeg_loop; do
    # shellcheck disable=SC2086
    s=$(best $way)
    if [ -z "${t[$way]:-}" ] || [ "$s" -lt "${t[$way]}" ]; then t[$way]=$s; fi
  done
done

echo "== many files: $files files of 3 s, 16-bit stereo 44.1 to 48 kHz, best of 3"
row() {  # row OURS-LABEL OURS PEER-LABEL PEER
  awk -v ol="$1" -v a="$2" -v pl="$3" -v b="$4" -v n=$files -v f=$frames 'BEGIN {
    a /= 1e9; b /= 1e9
    printf "%-28s %7.3f s (%6.1f files/s)   %-34s %7.3f s   %.2fx\n", ol, a, n / a, pl, b, b / a
    printf "summary| %d files of 3 s, 44.1 to 48 kHz, %s | %.3f s | %s %.3f s | %.2f× as fast |\n",
           n, ol, a, pl, b, b / a }'
}
row "rawconv -j $jobs" "${t[rawconv_batch $jobs]}" "sox, a process per file" "${t[sox_loop]}"
row "rawconv -j $jobs" "${t[rawconv_batch $jobs]}" "ffmpeg (soxr), a process per file" "${t[ffmpeg_loop]}"
row "rawconv -j $jobs" "${t[rawconv_batch $jobs]}" "rawconv, a process per file" "${t[rawconv_loop]}"
row "rawconv -j 1" "${t[rawconv_batch 1]}" "rawconv, a process per file" "${t[rawconv_loop]}"
