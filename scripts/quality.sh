#!/bin/sh
# quality.sh: builds the rawconv tool and quality_peers (build/quality, optimised as shipped), then
# measures rawconv's resampler beside the peer libraries and writes docs/quality.md and its
# pictures in docs/quality/, with the date, the processor and the commit. JOBS=N limits the
# parallel build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh quality
cmake -S . -B build/quality -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_QUALITY=ON -DRAWCONV_TESTS=OFF >/dev/null
cmake --build build/quality -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target rawconv_tool quality_peers
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with changes not committed)"; fi
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 quality/report.py build/quality/tools/rawconv/rawconv build/quality/quality/quality_peers docs "$commit"
