#!/bin/sh
# check-install.sh BUILD_DIR README: installs BUILD_DIR into a temporary prefix, then builds and
# runs the README's engine example against it as a user would, with pkg-config and
# #include <rawconv/conv.h>.
set -eu
build=$1 readme=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
# The example is the first C++ block after the line "<!-- engine example -->".
awk '/<!-- engine example -->/{on=1; next} on && /^```cpp/{code=1; next} code && /^```/{exit} code' "$readme" >"$tmp/example.cpp"
[ -s "$tmp/example.cpp" ] || { echo "FAIL: no engine example in $readme"; exit 1; }
export PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig"
cflags=$(pkg-config --cflags rawconv-engine)
case "$cflags" in
  *include/rawconv*) echo "FAIL: pkg-config puts include/rawconv itself on the path: $cflags"; exit 1 ;;
esac
# shellcheck disable=SC2046
c++ -std=c++17 -o "$tmp/example" "$tmp/example.cpp" $cflags $(pkg-config --libs rawconv-engine)
out=$("$tmp/example")
[ "$out" = "2 frames of 24 bits" ] || { echo "FAIL: the example printed '$out'"; exit 1; }
echo "ok: the README's example builds against the installed engine and runs"
