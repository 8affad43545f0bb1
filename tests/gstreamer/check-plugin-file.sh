#!/bin/sh
# check-plugin-file.sh BUILD_DIR [DIST_FILE]: `make install` puts the element in
# PREFIX/lib/gstreamer-1.0, where GStreamer loads it with nothing of ours beside it (the engine is
# linked in); the file exports GStreamer's two entry points only; the copy in dist/ is stripped,
# its debugging information beside it, named by its debuglink.
set -eu
build=$1 dist=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
plugin=$tmp/prefix/lib/gstreamer-1.0/libgstrawconv.so
[ -f "$plugin" ] || { echo "FAIL: make install left no $plugin"; exit 1; }
if objdump -p "$plugin" | grep NEEDED | grep -q rawconv; then echo "FAIL: the element needs a library of ours"; exit 1; fi
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "gst_plugin_rawconv_get_desc gst_plugin_rawconv_register " ] ||
  { echo "FAIL: the element exports: $exports"; exit 1; }
# Only the installed folder, and a registry of this check's own.
info=$(GST_REGISTRY=$tmp/registry.bin GST_PLUGIN_PATH= GST_PLUGIN_SYSTEM_PATH=$tmp/prefix/lib/gstreamer-1.0 \
       gst-inspect-1.0 rawconv 2>&1) || { echo "FAIL: gst-inspect-1.0 does not find the installed element"; echo "$info"; exit 1; }
echo "$info" | grep -q 'Klass *Filter/Converter/Audio' || { echo "FAIL: no element class"; echo "$info"; exit 1; }
echo "ok: installed in lib/gstreamer-1.0, loads alone, exports the two entry points"
if [ -n "$dist" ]; then
  if objdump -h "$dist" | awk '{print $2}' | grep -qx '.debug_info'; then echo "FAIL: $dist keeps its debugging information"; exit 1; fi
  objcopy --dump-section .gnu_debuglink="$tmp/link" "$dist" "$tmp/copy"
  [ "$(tr '\0' '\n' <"$tmp/link" | head -n 1)" = "libgstrawconv.so.debug" ] || { echo "FAIL: $dist has no debuglink"; exit 1; }
  objdump -h "$dist.debug" | awk '{print $2}' | grep -qx '.debug_info' || { echo "FAIL: no $dist.debug"; exit 1; }
  echo "ok: $dist is stripped; libgstrawconv.so.debug beside it"
fi
