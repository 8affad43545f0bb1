#!/usr/bin/env bash
# bench-files.sh BUILD: whole-file conversions, rawconv against sox in the same run. Each command
# runs five times on a 60-second file; the best wall time counts (the others carry cache and
# scheduling noise). Prints seconds, input frames per second and the ratio to sox.
set -eu
build=$1
rawconv=$build/tools/rawconv/rawconv
wavgen=$build/tools/wavgen/wavgen
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

best_of_5() {  # best_of_5 COMMAND...: the best wall time in seconds
  local best="" start end t
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# compare LABEL FRAMES "RAWCONV ARGS" "SOX EFFECT ARGS": one row of the table.
compare() {
  local label=$1 frames=$2 ours theirs
  ours=$(best_of_5 "$rawconv" -q $3 "$work/in.wav" "$work/ours.wav")
  theirs=$(best_of_5 sox -D -V1 "$work/in.wav" $4)
  awk -v l="$label" -v f="$frames" -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "%-34s rawconv %7.3f s (%6.1f M frames/s)   sox %7.3f s (%6.1f M frames/s)   rawconv/sox speed %.2fx\n",
           l, a, f / a / 1e6, b, f / b / 1e6, b / a
    printf "summary| 60 s file, %s | %.3f s | sox %.3f s | %.2f× as fast |\n", l, a, b, b / a }'
}

echo "== whole files (60 s, best of 5)"
"$wavgen" -r 44100 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo to 24-bit" $((60 * 44100)) "-b 24" "-b 24 $work/sox.wav"
# The down-mix with its limiter beside sox's plain matrix (the same weights, no limiter).
"$wavgen" -r 48000 -b 16 -c 6 -s 60 "$work/in.wav"
compare "16-bit 5.1 to stereo, 48 kHz" $((60 * 48000)) "-c 2" \
  "$work/sox.wav remix 1v1,3v0.70710677,4v0.5,5v0.70710677 2v1,3v0.70710677,4v0.5,6v0.70710677"
