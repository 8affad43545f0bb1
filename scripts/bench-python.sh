#!/usr/bin/env bash
# bench-python.sh: the Python package's rows of make bench. Builds the wheel (scripts/build-python.sh)
# and the C++ side of its job in build/python, installs the wheel into a temporary folder and runs
# python/bench/bench_python.py, which prints "summary|" rows: rawconv.resample beside the same job
# in C++ and beside libsoxr through ctypes, and four threads beside one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-bench-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "== python"
"$root/scripts/build-python.sh" "$work/dist" >/dev/null
cmake --build "$root/build/python" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target rawconv_python_engine_job >/dev/null
/usr/bin/python3 -m pip install -q --no-deps --no-index --root-user-action=ignore --target "$work/site" "$work"/dist/rawconv-*.whl
cd "$work"
PYTHONPATH=$work/site /usr/bin/python3 "$root/python/bench/bench_python.py" "$root/build/python/python/rawconv_python_engine_job"
