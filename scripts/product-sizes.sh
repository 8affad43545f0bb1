#!/bin/sh
# product-sizes.sh [--readme]: the sizes of the products in dist/ (after `make build` or `make test`)
# and of the debugging information beside them, as a Markdown table; with --readme, the table
# replaces the one between the README's "<!-- sizes -->" and "<!-- /sizes -->" lines.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

kb() { echo "$(( ($(wc -c <"$1") + 512) / 1024 )) kB"; }

table() {
  echo "| product | size | debugging information beside it |"
  echo "|---|---|---|"
  for product in dist/linux-x86_64/librawconv.so dist/win32/rawconv.dll dist/linux-x86_64/rawconv \
                 dist/linux-x86_64/gstreamer-1.0/libgstrawconv.so; do
    [ -f "$product" ] || { echo "product-sizes.sh: $product is missing; run make build first" >&2; exit 1; }
    echo "| \`$product\` | $(kb "$product") | \`$(basename "$product").debug\`, $(kb "$product.debug") |"
  done
}

if [ "${1:-}" != "--readme" ]; then
  table
  exit 0
fi
rows=$(table)
awk -v rows="$rows" '
  /^<!-- sizes -->$/ { print; print rows; skip = 1; next }
  /^<!-- \/sizes -->$/ { skip = 0 }
  !skip' README.md >README.md.new
mv README.md.new README.md
