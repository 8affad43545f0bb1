#!/bin/sh
# check-host-example.sh EXAMPLE RAWCONV PLUGIN WAVGEN: the host example and `rawconv --host` give
# the same file, byte for byte, for a few pairs of formats.
set -eu
example=$1 rawconv=$2 plugin=$3 wavgen=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
# input options for wavgen, output rate
for pair in "-r 44100 -b 16 -c 2:48000" "-r 48000 -b 24 -c 1:44100" "-r 96000 -b 16 -c 6:48000" \
            "-r 22050 -b 32 -c 2:22050"; do
  gen=${pair%:*} rate=${pair#*:}
  # shellcheck disable=SC2086
  "$wavgen" $gen -s 0.7 "$tmp/in.wav"
  "$example" "$plugin" "$tmp/in.wav" "$rate" "$tmp/example.wav"
  "$rawconv" -q --host "$plugin" -r "$rate" "$tmp/in.wav" "$tmp/tool.wav"
  if cmp -s "$tmp/example.wav" "$tmp/tool.wav"; then
    echo "ok: $gen to $rate Hz: the same bytes"
  else
    echo "FAIL: $gen to $rate Hz: the example and rawconv --host differ"; fail=1
  fi
done
exit $fail
