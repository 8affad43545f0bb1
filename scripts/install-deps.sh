#!/bin/sh
# install-deps.sh [test|demo|bench|screenshots|fuzz]: installs, with apt-get, only the Debian
# packages that are missing for the job. Safe to run again; does nothing when everything is there.
set -eu
job=${1:-test}

# libsndfile is the rawconv tool's own dependency (FLAC, AIFF, CAF, Wave64), not the plug-in's.
need="cmake ninja-build g++ make googletest libsndfile1-dev"
case "$job" in
  test) need="$need g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 valgrind sox pkg-config xvfb zsh" ;;
  demo) need="$need g++-mingw-w64-i686-posix binutils-mingw-w64-i686" ;;
  screenshots) need="$need g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 xvfb imagemagick fonts-noto-cjk locales" ;;
  bench) need="$need libbenchmark-dev time sox ffmpeg libsoxr-dev libsamplerate0-dev libspeexdsp-dev" ;;
  fuzz) ;;
  *) echo "install-deps.sh: unknown job '$job'" >&2; exit 1 ;;
esac
# clang with libFuzzer and its sanitizer runtimes (and the symbolizer), for the fuzz targets.
case "$job" in test|fuzz) need="$need clang-14 libclang-rt-14-dev llvm-14" ;; esac

missing=""
for pkg in $need; do
  dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
esac
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
