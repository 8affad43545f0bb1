#!/usr/bin/env bash
# test-python.sh [RAWCONV_TOOL]: builds the Python package's wheel (scripts/build-python.sh) into a
# temporary folder, installs it there with pip (offline, without dependencies: Debian's numpy),
# runs the package's pytest suite on the installed copy, comparing samples with the rawconv tool
# (default: the native build's), and ends with the line "python: N passed, M failed".
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/native/tools/rawconv/rawconv}
work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
p=0 f=0
if "$root/scripts/build-python.sh" "$work/dist" &&
   /usr/bin/python3 -m pip install -q --no-deps --no-index --root-user-action=ignore --target "$work/site" \
     "$work"/dist/rawconv-*.whl; then
  # From a folder of its own, so that the source tree's rawconv/ is not the one imported, and
  # writing nothing into the source tree.
  (cd "$work" && RAWCONV_TOOL=$tool PYTHONPATH=$work/site PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -p no:cacheprovider \
     "$root/python/tests") | tee "$work/pytest.log"
  summary=$(grep -E ' in [0-9.]+s' "$work/pytest.log" | tail -n 1)
  count() { grep -oE "[0-9]+ $1" <<<"$summary" | grep -oE '[0-9]+' || echo 0; }
  p=$(count passed)
  f=$(( $(count failed) + $(count error) ))
  if [ $((p + f)) -eq 0 ]; then f=1; fi  # no test ran: that is a failure too
else
  echo "the wheel did not build or install (build/python-wheel.log)"
  f=1
fi
echo "python: $p passed, $f failed"
