#!/bin/sh
# check-products.sh DIST_DIR PRODUCT...: each product in DIST_DIR is stripped of its debugging
# information, which lies beside it in PRODUCT.debug, named by the product's debuglink; a
# library still exports exactly its two entry points.
set -eu
dist=$1; shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in "$@"; do
  product=$dist/$name
  case "$name" in
    *.dll|*.exe) prefix=i686-w64-mingw32- ;;
    *) prefix= ;;
  esac
  objdump=${prefix}objdump
  sections=$($objdump -h "$product" | awk '{print $2}')
  if printf '%s\n' "$sections" | grep -qx '.debug_info'; then echo "FAIL: $product keeps its debugging information"; exit 1; fi
  printf '%s\n' "$sections" | grep -qx '.gnu_debuglink' || { echo "FAIL: $product has no debuglink"; exit 1; }
  ${prefix}objcopy --dump-section .gnu_debuglink="$tmp/link" "$product" "$tmp/copy"
  link=$(tr '\0' '\n' <"$tmp/link" | head -n 1)
  [ "$link" = "$name.debug" ] || { echo "FAIL: $product links '$link', not $name.debug"; exit 1; }
  $objdump -h "$product.debug" | awk '{print $2}' | grep -qx '.debug_info' ||
    { echo "FAIL: $product.debug holds no debugging information"; exit 1; }
  case "$name" in
    *.so|*.dll) sh "$(dirname "$0")/check-exports.sh" "$product" >/dev/null ;;
  esac
  echo "ok: $product is stripped; $name.debug beside it"
done
