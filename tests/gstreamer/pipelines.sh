#!/usr/bin/env bash
# pipelines.sh RAWCONV WAVGEN PLUGIN_DIR: real pipelines through gst-launch-1.0
# (filesrc ! wavparse ! rawconv ! caps ! wavenc ! filesink) against the rawconv tool's file for the
# same input and options. wavenc and rawconv write different headers, so the data chunks are
# compared, byte for byte, with the formats each header states. Exit status 0 when all agree.
set -u
rawconv=$1 wavgen=$2
export GST_PLUGIN_PATH=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-gst.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A registry of this run's own, so that neither the user's cache nor another build's is touched.
export GST_REGISTRY=$work/registry.bin
failed=0

# wave_data FILE: the format fields that matter (rate, channels, bits, float or not, mask) and the
# SHA-256 of the data chunk ("mask -" where the header states none).
wave_data() {
  /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys
b = open(sys.argv[1], "rb").read()
assert b[:4] == b"RIFF" and b[8:12] == b"WAVE", "not a WAV file"
at, fmt, data = 12, None, None
while at + 8 <= len(b):
    cid, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
    body = b[at + 8:at + 8 + size]
    if cid == b"fmt ": fmt = body
    if cid == b"data": data = body
    at += 8 + size + (size & 1)
tag, ch, rate = struct.unpack("<HHI", fmt[:8]); bits = struct.unpack("<H", fmt[14:16])[0]
# A plain header of one or two channels names the default speakers, of more it names none; so
# does a zero mask in an extensible one.
mask = f"{(0x4, 0x3)[ch - 1]:#x}" if ch <= 2 else "-"
if tag == 0xFFFE:
    m = struct.unpack("<I", fmt[20:24])[0]; tag = struct.unpack("<H", fmt[24:26])[0]
    mask = f"{m:#x}" if m else "-"
print(f"tag {tag} rate {rate} channels {ch} bits {bits} mask {mask} frames {len(data) // (ch * bits // 8)}"
      f" data {hashlib.sha256(data).hexdigest()}")
PY
}

# check LABEL WAVGEN-ARGS "ELEMENT PROPERTIES" CAPS "RAWCONV ARGS"
check() {
  local label=$1 in=$work/in.wav ours=$work/tool.wav theirs=$work/element.wav a b
  rm -f "$in" "$ours" "$theirs"
  "$wavgen" $2 "$in"
  "$rawconv" -q $5 "$in" "$ours"
  if ! gst-launch-1.0 -q filesrc location="$in" ! wavparse ! rawconv $3 ! "$4" ! wavenc \
       ! filesink location="$theirs" >"$work/launch.log" 2>&1; then
    echo "FAIL $label: the pipeline failed"; cat "$work/launch.log"; failed=$((failed + 1)); return
  fi
  a=$(wave_data "$ours") b=$(wave_data "$theirs")
  # wavenc writes a zero mask for more than two channels, whatever the caps say: there the mask is
  # not compared (the element's tests check its caps).
  if [[ "$a $b" == *"mask -"* ]]; then a=${a/mask * frames/frames} b=${b/mask * frames/frames}; fi
  if [ "$a" = "$b" ]; then echo "ok   $label: $b"
  else echo "FAIL $label"; echo "  rawconv: $a"; echo "  element: $b"; failed=$((failed + 1)); fi
}

check "44.1 to 48 kHz, 24-bit" "-r 44100 -b 24 -c 2 -s 5" "" "audio/x-raw,rate=48000" "-r 48k"
check "5.1 to stereo, 48 kHz" "-r 48000 -b 16 -c 6 -s 5" "" "audio/x-raw,channels=2" "-c 2"
check "stereo to 5.1, 48 kHz" "-r 48000 -b 16 -c 2 -s 5" "" "audio/x-raw,channels=6" "-c 6"
check "quality=high, 48 to 44.1 kHz" "-r 48000 -b 16 -c 2 -s 5" "quality=high" "audio/x-raw,rate=44100" \
  "--quality 1 -r 44.1k"
# The virtual-surround mode asks for stereo itself: the caps leave the channel count open.
check "mode=headphones, 5.1 to stereo" "-r 48000 -b 24 -c 6 -s 5" "mode=headphones" "audio/x-raw" \
  "--mode headphones -c 2"
check "level 2, 16-bit mono 8 to 44.1 kHz, float out" "-r 8000 -b 16 -c 1 -s 3" "level=2" \
  "audio/x-raw,rate=44100,format=F32LE" "--level 2 -r 44.1k -f"
check "dither and noise shaping, 24 to 16 bits" "-r 44100 -b 24 -c 2 -s 3" "dither=true noise-shaping=1" \
  "audio/x-raw,format=S16LE" "--dither --shape 1 -b 16"
check "same format: passthrough" "-r 44100 -b 16 -c 2 -s 2" "" "audio/x-raw" ""

# A refused conversion ends the pipeline with the engine's reason.
"$wavgen" -r 48000 -b 16 -c 2 -s 1 "$work/in.wav"
if gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! rawconv mode=pick-fc ! fakesink \
     >"$work/launch.log" 2>&1; then
  echo "FAIL refusal: the pipeline ran"; failed=$((failed + 1))
elif grep -q "speaker is not in the input" "$work/launch.log"; then echo "ok   refusal: $(grep -m1 -o 'rawconv cannot[^.]*' "$work/launch.log")"
else echo "FAIL refusal: no reason given"; cat "$work/launch.log"; failed=$((failed + 1)); fi

# The element inside gst-launch-1.0 under memcheck (GStreamer's threads and type system leave only
# blocks that are still reachable or possibly lost; those are not errors).
if command -v valgrind >/dev/null; then
  "$wavgen" -r 44100 -b 16 -c 2 -s 1 "$work/in.wav"
  if valgrind -q --error-exitcode=97 --leak-check=full --show-possibly-lost=no \
       --errors-for-leak-kinds=definite,indirect --suppressions="$(dirname "$0")/../../scripts/valgrind.supp" \
       gst-launch-1.0 -q filesrc location="$work/in.wav" ! wavparse ! rawconv ! audio/x-raw,rate=48000,channels=6 \
       ! wavenc ! filesink location="$work/element.wav" >"$work/valgrind.log" 2>&1; then
    echo "ok   valgrind: a resampling up-mix in gst-launch-1.0 is clean"
  else echo "FAIL valgrind"; cat "$work/valgrind.log"; failed=$((failed + 1)); fi
fi

[ "$failed" -eq 0 ]
