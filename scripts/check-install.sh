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
# The plug-in header stands alone, and the installed host example builds against it.
c++ -std=c++17 -Wall -Werror -I "$tmp/prefix/include" -o "$tmp/host_example" \
  "$tmp/prefix/share/doc/rawconv/examples/host_example.cpp" -ldl ||
  { echo "FAIL: the host example does not build against the installed <rawconv/interfaces.h>"; exit 1; }
for f in share/man/man1/rawconv.1 share/bash-completion/completions/rawconv share/zsh/vendor-completions/_rawconv; do
  [ -s "$tmp/prefix/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done
echo "ok: the plug-in header, the host example, the manual page and the completions are installed"
