#!/bin/sh
# check-exports.sh LIBRARY: the library exports exactly the plug-in's two entry points, and a
# Windows DLL imports system DLLs only (its C and C++ runtimes are linked in statically).
set -eu
lib=$1
want="ORVA_PLUGIN_GetPrimaryAudioObject
ORVA_PLUGIN_ReadyToFinish"
case "$lib" in
  *.dll)
    dump=$(i686-w64-mingw32-objdump -p "$lib")
    got=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF;next} t&&!/^\t/{t=0}' | sort)
    imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
    for dll in $imports; do
      case "$dll" in
        kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|msvcrt.dll|comctl32.dll|ole32.dll|oleaut32.dll|shell32.dll|api-ms-win-*) ;;
        *) echo "FAIL: $lib imports non-system $dll"; exit 1 ;;
      esac
    done
    ;;
  *)
    got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
    ;;
esac
if [ "$got" != "$want" ]; then
  echo "FAIL: $lib exports:"; printf '%s\n' "$got"
  exit 1
fi
echo "ok: $lib exports exactly the two entry points"
