#!/bin/sh
# check-no-test-hooks.sh PRODUCT...: no shipped product holds the test programs' controls
# (tests/support/test_hooks.cpp). A stripped product has no symbols to show and passes.
set -eu
status=0
for product in "$@"; do
  case "$product" in
    *.dll|*.exe) nm=i686-w64-mingw32-nm ;;
    *) nm=nm ;;
  esac
  found=$("$nm" -C "$product" 2>/dev/null | grep -E 'ConvTest[A-Z]|plugin::Test[A-Z]|Countdown' || true)
  if [ -n "$found" ]; then
    echo "FAIL: $product holds test hooks:"; printf '%s\n' "$found"
    status=1
  else
    echo "ok: $product holds no test hooks"
  fi
done
exit $status
