#!/usr/bin/env bash
# screenshots.sh: pictures of the real configuration dialog, drawn by Wine (on a private Xvfb
# display when there is none), in English, German, Russian and Japanese: docs/dialog-<lang>.png.
# Each language runs in its own ANSI code page (the locale Wine starts in, generated here with
# localedef); Japanese also needs a font with its glyphs for the dialog and its caption.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=$root/build/logs
mkdir -p "$logs"
scripts/install-deps.sh screenshots

echo "== build win32 (dialog_picture)"
cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$logs/screenshots-build.log" 2>&1
cmake --build build/win32 -j "$jobs" --target dialog_picture >>"$logs/screenshots-build.log" 2>&1

work=$(mktemp -d "${TMPDIR:-/tmp}/rawconv-shots.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
fi

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >"$logs/screenshots-wine.log" 2>&1
# Without a window manager Wine draws the frames itself; its caption buttons need Marlett.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >>"$logs/screenshots-wine.log" 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$logs/screenshots-wine.log" 2>&1
marlett=$(find /usr/share/wine /usr/lib/wine -name marlett.ttf 2>/dev/null | head -n 1)
[ -z "$marlett" ] || cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -k

mkdir -p "$work/locale"
for locale in ru_RU ja_JP; do
  localedef -i "$locale" -f UTF-8 "$work/locale/$locale.UTF-8" >>"$logs/screenshots-wine.log" 2>&1 || true
done

# shot NAME LANGID LOCALE: one picture.
shot() {
  echo "== dialog in $1"
  LOCPATH=$work/locale LC_ALL=$3 wine build/win32/tests/ui/dialog_picture.exe "$2" "Z:$work/$1.bmp" \
    >>"$logs/screenshots-wine.log" 2>&1
  convert "$work/$1.bmp" -strip "docs/dialog-$1.png"
  wineserver -k
}
shot en 0409 C.UTF-8
shot de 0407 C.UTF-8
shot ru 0419 ru_RU.UTF-8
# Japanese last: its font takes the place of the dialog and caption fonts in this prefix.
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "MS UI Gothic" "MS PGothic"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" \
       /d 'Noto Sans CJK JP' /f >>"$logs/screenshots-wine.log" 2>&1
done
wineserver -k
shot ja 0411 ja_JP.UTF-8
echo "Pictures: docs/dialog-{en,de,ru,ja}.png"
