#!/usr/bin/env bash
# demo.sh: shows what `make build` produced.
set -eu
cd "$(dirname "$0")/.."
echo "Products:"
for f in dist/linux-x86_64/librawconv.so dist/win32/rawconv.dll; do
  [ -f "$f" ] && printf '  %-34s %8d bytes\n' "$f" "$(stat -c %s "$f")"
done
echo
sh scripts/check-exports.sh dist/linux-x86_64/librawconv.so
sh scripts/check-exports.sh dist/win32/rawconv.dll
echo
echo "The plug-in object answers its host; format conversion is not built yet, so there is"
echo "no sample to convert."
