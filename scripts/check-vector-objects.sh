#!/bin/sh
# check-vector-objects.sh OBJECT...: the objects built for a wider vector unit (those whose names
# hold "avx") define nothing that the linker may merge with a definition elsewhere (weak symbols:
# templates and inline functions of external linkage). Such a copy could be the one the linker
# keeps for the tables that run without that unit. Other objects are passed over, and so are the
# standard library's own instantiations (unoptimised builds keep a few out of line) and the
# exception tables' references.
set -eu
status=0
for object in "$@"; do
  case "$(basename "$object")" in
    *avx*) ;;
    *) continue ;;
  esac
  shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/' | grep -v ' \(DW\.ref\.\|std::\|__gnu_cxx::\|__asan\|__ubsan\|__sanitizer\|__odr_asan\)' || true)
  if [ -n "$shared" ]; then
    echo "FAIL: $object defines symbols with vague linkage:"
    printf '%s\n' "$shared"
    status=1
  fi
done
[ $status -eq 0 ] && echo "ok: the wider units' objects share no definitions"
exit $status
