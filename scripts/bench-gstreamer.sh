#!/usr/bin/env bash
# bench-gstreamer.sh BUILD: the GStreamer element beside audioconvert ! audioresample in the same
# pipeline shape (filesrc ! wavparse ! ... ! fakesink), on a 60-second file, at audioresample's
# default quality and at quality=10. Each pipeline runs five times, in turn with its peers, and
# the best wall time counts, less the best time of the same pipeline without a converter
# (filesrc ! wavparse ! fakesink: start-up, reading and parsing), which would otherwise be most of
# it. Prints seconds and the ratio, and "summary|" rows for docs/benchmarks.md.
set -eu
build=$1
wavgen=$build/tools/wavgen/wavgen
export GST_PLUGIN_PATH=$build/gstreamer-1.0
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-gst-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export GST_REGISTRY=$work/registry.bin  # this run's own registry
gst-inspect-1.0 rawconv >/dev/null  # builds the registry before any run is timed

seconds() {  # seconds PIPELINE...: the wall time of one run, in nanoseconds
  local start end
  start=$(date +%s%N); gst-launch-1.0 -q "$@" >/dev/null 2>&1; end=$(date +%s%N)
  echo $((end - start))
}

# compare LABEL CAPS: the element and both audioresample settings, converting to CAPS.
compare() {
  local label=$1 caps=$2 floor="" ours="" peer="" high="" t
  for _ in 1 2 3 4 5; do
    t=$(seconds filesrc location="$work/in.wav" ! wavparse ! fakesink)
    if [ -z "$floor" ] || [ "$t" -lt "$floor" ]; then floor=$t; fi
    t=$(seconds filesrc location="$work/in.wav" ! wavparse ! rawconv ! "$caps" ! fakesink)
    if [ -z "$ours" ] || [ "$t" -lt "$ours" ]; then ours=$t; fi
    t=$(seconds filesrc location="$work/in.wav" ! wavparse ! audioconvert ! audioresample ! "$caps" ! fakesink)
    if [ -z "$peer" ] || [ "$t" -lt "$peer" ]; then peer=$t; fi
    t=$(seconds filesrc location="$work/in.wav" ! wavparse ! audioconvert ! audioresample quality=10 ! "$caps" ! fakesink)
    if [ -z "$high" ] || [ "$t" -lt "$high" ]; then high=$t; fi
  done
  awk -v l="$label" -v f="$floor" -v a="$ours" -v b="$peer" -v c="$high" 'BEGIN {
    f /= 1e9; a = a / 1e9 - f; b = b / 1e9 - f; c = c / 1e9 - f
    printf "%-34s (less %.3f s without a converter) rawconv %6.3f s   audioresample %6.3f s (%.2fx)   quality=10 %6.3f s (%.2fx)\n", l, f, a, b, b / a, c, c / a
    printf "summary| 60 s file through GStreamer, %s | %.3f s | audioconvert ! audioresample %.3f s | %.2f× as fast |\n", l, a, b, b / a
    printf "summary| 60 s file through GStreamer, %s | %.3f s | audioconvert ! audioresample quality=10 %.3f s | %.2f× as fast |\n", l, a, c, c / a }'
}

echo "== GStreamer pipelines (60 s, best of 5)"
"$wavgen" -r 44100 -b 16 -c 2 -s 60 "$work/in.wav"
compare "16-bit stereo, 44.1 to 48 kHz" "audio/x-raw,rate=48000"
"$wavgen" -r 48000 -b 16 -c 6 -s 60 "$work/in.wav"
compare "16-bit 5.1 to stereo at 44.1 kHz" "audio/x-raw,rate=44100,channels=2"
