#!/usr/bin/env bash
# demo.sh: the main job on a generated sample. A 3-second 16-bit stereo tone at 44.1 kHz is
# converted by the engine (rawconv) and through the plug-in library exactly as a host drives it
# (rawconv --host): to 24 bits, and to 48 kHz; a 5.1 tone is mixed down to stereo.
set -eu
cd "$(dirname "$0")/.."
bin=build/native/tools
out=build/demo
mkdir -p "$out"
"$bin/wavgen/wavgen" -r 44100 -b 16 -c 2 -s 3 "$out/sample.wav"
echo "Sample: $out/sample.wav"
"$bin/rawconv/rawconv" -i "$out/sample.wav" | sed 's/^/  /'

run() {  # run LABEL ARGS...: one conversion, with what rawconv says of it
  local label=$1; shift
  echo
  echo "$label"
  echo "  rawconv $*"
  "$bin/rawconv/rawconv" -v -q "$@" | sed 's/^/  /'
}
run "Engine: 16-bit to 24-bit" -b 24 "$out/sample.wav" "$out/engine-24bit.wav"
run "Plug-in library as a host loads it: 16-bit to 24-bit" \
    --host dist/linux-x86_64/librawconv.so -b 24 "$out/sample.wav" "$out/host-24bit.wav"
echo
if cmp -s "$out/engine-24bit.wav" "$out/host-24bit.wav"; then
  echo "Engine and plug-in outputs are identical."
else
  echo "Engine and plug-in outputs differ!" >&2
  exit 1
fi
run "Engine: 44.1 kHz to 48 kHz (the end of the input flushed)" -r 48k "$out/sample.wav" "$out/engine-48k.wav"
run "Plug-in library: 44.1 kHz to 48 kHz (a host never flushes, so the filter keeps its tail)" \
    --host dist/linux-x86_64/librawconv.so -r 48k "$out/sample.wav" "$out/host-48k.wav"

"$bin/wavgen/wavgen" -r 48000 -b 16 -c 6 -s 3 -f 220 "$out/sample-5.1.wav"
run "Engine: 5.1 to stereo (down-mix with limiter; its look-ahead removed)" -c 2 \
    "$out/sample-5.1.wav" "$out/engine-stereo.wav"
echo
echo "Products:"
for f in dist/linux-x86_64/librawconv.so dist/linux-x86_64/rawconv dist/win32/rawconv.dll; do
  [ -f "$f" ] && printf '  %-34s %8d bytes\n' "$f" "$(stat -c %s "$f")"
done

if command -v wine >/dev/null 2>&1; then
  echo
  scripts/screenshots.sh
fi
