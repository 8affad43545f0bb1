#!/usr/bin/env bash
# demo.sh: the main job on a generated sample. A 3-second 16-bit stereo tone is converted by the
# engine (rawconv) and through the plug-in library exactly as a host drives it (rawconv --host).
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
echo
echo "Products:"
for f in dist/linux-x86_64/librawconv.so dist/linux-x86_64/rawconv dist/win32/rawconv.dll; do
  [ -f "$f" ] && printf '  %-34s %8d bytes\n' "$f" "$(stat -c %s "$f")"
done
