#!/usr/bin/env bash
# test-all.sh: builds the native, sanitizer and Windows configurations, runs every test of each
# (natively, under valgrind, under ASan+UBSan and under Wine), the threads test under
# ThreadSanitizer, each fuzz target for a short while (FUZZ_SECONDS, default 20), the Python
# package's tests, and prints one summary. Exit status: 0 when everything passed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=N limits parallel builds and tests
logs=$root/build/logs
mkdir -p "$logs"
passed=0
failed=0
lines=()

note() { lines+=("$(printf '%-10s %s' "$1" "$2")"); }

# build NAME CMAKE-ARGS...: configures and builds build/NAME (only the targets named in $targets,
# when set); logs in build/logs/NAME-build.log.
build() {
  local name=$1; shift
  echo "== build $name"
  if cmake -S . -B "build/$name" -G Ninja "$@" >"$logs/$name-build.log" 2>&1 &&
     cmake --build "build/$name" -j "$jobs" ${targets:+--target $targets} >>"$logs/$name-build.log" 2>&1; then
    return 0
  fi
  tail -n 30 "$logs/$name-build.log"
  note "$name" "BUILD FAILED (see build/logs/$name-build.log)"
  failed=$((failed + 1))
  return 1
}

# xml_count FILE ATTR: the value of ATTR on the file's <testsuites> element.
xml_count() { grep -m1 -o "<testsuites [^>]*" "$1" | grep -o " $2=\"[0-9]*\"" | grep -o '[0-9]*' || echo 0; }

# run_ctest NAME [REGEX]: runs build/NAME's tests (those matching REGEX) and adds up test cases
# (GoogleTest cases, or one per script check).
run_ctest() {
  local name=$1 dir="build/$1" p=0 f=0 out line test status xml t e
  rm -f "$dir"/test-results/*.xml
  echo "== test $name"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure ${2:+-R "$2"} >"$logs/$name-test.log" 2>&1
  while IFS= read -r line; do
    test=$(sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' <<<"$line")
    status=Failed; [[ $line == *" Passed "* ]] && status=Passed
    xml="$dir/test-results/$test.xml"
    if [ -f "$xml" ]; then
      t=$(xml_count "$xml" tests); e=$(( $(xml_count "$xml" failures) + $(xml_count "$xml" errors) ))
      p=$((p + t - e - $(xml_count "$xml" disabled))); f=$((f + e))
      [ "$status" = Failed ] && [ "$e" -eq 0 ] && f=$((f + 1))
    elif [ "$status" = Passed ]; then p=$((p + 1)); else f=$((f + 1)); fi
  done < <(grep -E 'Test +#[0-9]+: ' "$logs/$name-test.log")
  if [ $((p + f)) -eq 0 ]; then f=1; fi  # no test ran: that is a failure too
  [ "$f" -gt 0 ] && grep -E -B2 -A40 'Failed|\*\*\*' "$logs/$name-test.log" | head -n 80
  note "$name" "$p passed, $f failed (log: build/logs/$name-test.log)"
  passed=$((passed + p)); failed=$((failed + f))
}

# run_valgrind NAME: every GoogleTest program of build/NAME under memcheck; one check each.
run_valgrind() {
  local dir="build/$1" p=0 f=0 test cmd
  echo "== valgrind $1"
  : >"$logs/valgrind.log"
  while IFS=$'\t' read -r test cmd; do
    [ -n "$test" ] || continue
    if valgrind -q --error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite,indirect \
         --suppressions="$root/scripts/valgrind.supp" \
         $cmd --gtest_brief=1 >>"$logs/valgrind.log" 2>&1; then p=$((p + 1))
    else f=$((f + 1)); echo "valgrind: $test is not clean"; fi
  done <"$dir/test-programs.txt"
  note valgrind "$p programs clean, $f not (log: build/logs/valgrind.log)"
  passed=$((passed + p)); failed=$((failed + f))
}

scripts/install-deps.sh test || { echo "installing the test tools failed"; exit 2; }

# start_display: the Windows tests create real windows, so Wine needs an X display. Without one,
# a private Xvfb server is started on the first free display number (-displayfd picks it).
xvfb_pid=""
start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local number=$logs/xvfb-display
  : >"$number"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$number" ] && break; sleep 0.1; done
  if [ -s "$number" ]; then export DISPLAY=:$(cat "$number"); else echo "Xvfb did not start"; fi
}
stop_display() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  unset DISPLAY
  xvfb_pid=""
}

# The settings store of the native tests lives in a folder of this run, never the user's own.
store=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-store.XXXXXX")
export XDG_CONFIG_HOME=$store
trap 'stop_display; rm -rf "$store"' EXIT

if build native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_DIST_DIR="$root/dist/linux-x86_64" -DRAWCONV_REQUIRE_GSTREAMER=ON; then
  run_ctest native
  run_valgrind native
fi
# The Python package: its wheel built, installed into a temporary folder and tested with pytest
# against the native build's rawconv tool (scripts/test-python.sh).
if [ -x build/native/tools/rawconv/rawconv ]; then
  echo "== test python"
  JOBS=$jobs scripts/test-python.sh "$root/build/native/tools/rawconv/rawconv" >"$logs/python-test.log" 2>&1
  counts=$(tail -n 1 "$logs/python-test.log" | sed -n 's/^python: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p')
  p=${counts% *}; f=${counts#* }
  if [ -z "$counts" ]; then p=0; f=1; fi
  [ "$f" -gt 0 ] && tail -n 40 "$logs/python-test.log"
  note python "$p passed, $f failed (log: build/logs/python-test.log)"
  passed=$((passed + p)); failed=$((failed + f))
fi
if build asan -DCMAKE_BUILD_TYPE=Debug -DRAWCONV_SANITIZE=ON -DRAWCONV_REQUIRE_GSTREAMER=ON; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan
fi
if targets=threads_tests build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_TSAN=ON; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan '^threads_tests$'
fi
# The quality measurements' own checks (quality/, pytest), counted case by case like the others.
echo "== pytest quality"
rm -f "$logs/quality-pytest.xml"
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider --junitxml="$logs/quality-pytest.xml" \
  quality >"$logs/quality-test.log" 2>&1; rc=$?
suite() { grep -m1 -o '<testsuite [^>]*' "$logs/quality-pytest.xml" 2>/dev/null | grep -o " $1=\"[0-9]*\"" | grep -o '[0-9]*' || echo 0; }
f=$(( $(suite failures) + $(suite errors) )); p=$(( $(suite tests) - f - $(suite skipped) ))
if [ $rc -ne 0 ] && [ $f -eq 0 ]; then f=1; fi
if [ $((p + f)) -eq 0 ]; then f=1; fi
[ "$f" -gt 0 ] && tail -n 40 "$logs/quality-test.log"
note quality "$p passed, $f failed (log: build/logs/quality-test.log)"
passed=$((passed + p)); failed=$((failed + f))

# The fuzz targets, each over its regression inputs and then for FUZZ_SECONDS from its seeds.
p=0; f=0; rc=0
while IFS= read -r line; do
  case "$line" in
    "fuzz.sh exit 0") ;;
    "fuzz.sh exit "*) rc=1 ;;
    *": "*", clean") echo "$line"; p=$((p + 1)) ;;
    *"FOUND"*|*"fails again"*|*"FAILED"*) echo "$line"; f=$((f + 1)) ;;
    *) echo "$line" ;;
  esac
done < <(JOBS=$jobs scripts/fuzz.sh --check "${FUZZ_SECONDS:-20}"; echo "fuzz.sh exit $?")
if [ $rc -ne 0 ] && [ $f -eq 0 ]; then f=1; fi
if [ $((p + f)) -eq 0 ]; then f=1; fi
note fuzz "$p targets clean, $f not (logs: build/logs/fuzz-*.log)"
passed=$((passed + p)); failed=$((failed + f))

if build win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_DIST_DIR="$root/dist/win32"; then
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-wine.XXXXXX")
  export RAWCONV_WINEPREFIX=$prefix
  start_display
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >"$logs/wineboot.log" 2>&1
  # There is no window manager on the test display: windows that Wine leaves to one wait for it
  # on every show and hide, so Wine manages them itself.
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >>"$logs/wineboot.log" 2>&1
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  run_ctest win32
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  stop_display
  rm -rf "$prefix"
fi

echo
echo "Summary"
printf '  %s\n' "${lines[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
