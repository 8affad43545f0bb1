#!/usr/bin/env bash
# bench-files.sh BUILD: whole-file conversions, rawconv against sox in the same run, and the peak
# resident memory of rawconv for a short and a long file. Each command runs five times on a
# 60-second file, rawconv and sox in turn, so that both see the same moments of a loaded machine;
# the best wall time counts (the others carry cache and scheduling noise). Prints seconds, input
# frames per second and the ratio to sox, and "summary|" rows for docs/benchmarks.md.
set -eu
build=$1
rawconv=$build/tools/rawconv/rawconv
wavgen=$build/tools/wavgen/wavgen
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() {  # seconds COMMAND...: the wall time of one run, in nanoseconds
  local start end
  start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
  echo $((end - start))
}

# compare LABEL FRAMES "RAWCONV ARGS" "SOX ARGUMENTS AFTER THE INPUT": one row of the table.
compare() {
  local label=$1 frames=$2 ours="" theirs="" t
  for _ in 1 2 3 4 5; do
    # Each run writes a new file, as a conversion usually does: replacing the last run's output
    # would have the file system write that out first, at a cost that varies from run to run.
    rm -f "$work/ours.wav" "$work/sox.wav"
    t=$(seconds "$rawconv" -q $3 "$work/in.wav" "$work/ours.wav")
    if [ -z "$ours" ] || [ "$t" -lt "$ours" ]; then ours=$t; fi
    t=$(seconds sox -D -V1 "$work/in.wav" $4)
    if [ -z "$theirs" ] || [ "$t" -lt "$theirs" ]; then theirs=$t; fi
  done
  awk -v l="$label" -v f="$frames" -v a="$ours" -v b="$theirs" 'BEGIN {
    a /= 1e9; b /= 1e9
    printf "%-34s rawconv %7.3f s (%6.1f M frames/s)   sox %7.3f s (%6.1f M frames/s)   rawconv/sox speed %.2fx\n",
           l, a, f / a / 1e6, b, f / b / 1e6, b / a
    printf "summary| 60 s file, %s | %.3f s | sox %.3f s | %.2f× as fast |\n", l, a, b, b / a }'
}

echo "== whole files (60 s, best of 5)"
"$wavgen" -r 44100 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo to 24-bit" $((60 * 44100)) "-b 24" "-b 24 $work/sox.wav"
# Rate changes beside sox's default rate effect (its high quality, the peer setting closest to
# ours), neither side dithering.
compare "16-bit stereo, 44.1 to 48 kHz" $((60 * 44100)) "-r 48k" "-r 48000 $work/sox.wav"
"$wavgen" -r 48000 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo, 48 to 44.1 kHz" $((60 * 48000)) "-r 44.1k" "-r 44100 $work/sox.wav"
"$wavgen" -r 96000 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo, 96 to 48 kHz" $((60 * 96000)) "-r 48k" "-r 48000 $work/sox.wav"
# The down-mix with its limiter beside sox's plain matrix (the same weights, no limiter).
"$wavgen" -r 48000 -b 16 -c 6 -s 60 "$work/in.wav"
compare "16-bit 5.1 to stereo, 48 kHz" $((60 * 48000)) "-c 2" \
  "$work/sox.wav remix 1v1,3v0.70710677,4v0.5,5v0.70710677 2v1,3v0.70710677,4v0.5,6v0.70710677"
# The steered up-mix beside sox's static remix with the up-mix's passive weights (no steering,
# no delay lines).
"$wavgen" -r 48000 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo to 5.1, 48 kHz" $((60 * 48000)) "-c 6" \
  "$work/sox.wav remix 1 2 1v0.6,2v0.6 1v0.5,2v0.5 1v0.5,2v-0.4 1v-0.4,2v0.5"

# Virtual surround of a 5.1 file to stereo, headphones and loudspeakers, beside sox's plain matrix
# down-mix of the same file (sox has no renderer of its own: the row shows what the paths and the
# room cost beside a matrix).
"$wavgen" -r 48000 -b 16 -c 6 -s 60 "$work/in.wav"
compare "16-bit 5.1 to headphones, 48 kHz" $((60 * 48000)) "--mode headphones -c 2" \
  "$work/sox.wav remix 1v1,3v0.70710677,4v0.5,5v0.70710677 2v1,3v0.70710677,4v0.5,6v0.70710677"
compare "16-bit 5.1 to loudspeakers, 48 kHz" $((60 * 48000)) "--mode speakers -c 2" \
  "$work/sox.wav remix 1v1,3v0.70710677,4v0.5,5v0.70710677 2v1,3v0.70710677,4v0.5,6v0.70710677"

# Peak resident memory: a stream converts in blocks, so a file ten times as long must not need
# more memory.
echo "== peak resident memory, 16-bit 8 channels at 96 kHz to stereo at 44.1 kHz"
peak() {  # peak MINUTES: kilobytes of peak resident memory of rawconv for a file that long
  "$wavgen" -r 96000 -b 16 -c 8 -s $(($1 * 60)) "$work/in.wav"
  /usr/bin/time -f %M -o "$work/peak" "$rawconv" -q -r 44.1k -c 2 "$work/in.wav" "$work/ours.wav"
  rm -f "$work/in.wav" "$work/ours.wav"
  tail -n 1 "$work/peak"
}
short=$(peak 1)
long=$(peak 10)
awk -v s="$short" -v l="$long" 'BEGIN {
  printf "1 minute %.1f MiB, 10 minutes %.1f MiB: %.2fx\n", s / 1024, l / 1024, l / s
  printf "summary| peak memory, 16-bit 8 channels 96 kHz to stereo 44.1 kHz, 10 min beside 1 min | %.1f MiB | 1 min %.1f MiB | %.2f× |\n",
         l / 1024, s / 1024, l / s }'
