#!/bin/sh
# build-python.sh [OUTDIR]: builds the rawconv wheel for Debian's Python 3 (/usr/bin/python3, with
# Debian's numpy, setuptools and pybind11) offline into OUTDIR (default dist/python), replacing
# the wheel of an earlier build. The extension is built by CMake in build/python. JOBS=N limits
# the parallel build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist/python}
mkdir -p "$out"
rm -f "$out"/rawconv-*.whl
mkdir -p "$root/build/python"
cd "$root/python"
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)} /usr/bin/python3 -m build --no-isolation --wheel --outdir "$out" . >"$root/build/python-wheel.log" 2>&1 ||
  { tail -n 40 "$root/build/python-wheel.log"; exit 1; }
ls "$out"/rawconv-*.whl
