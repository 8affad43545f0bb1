#!/bin/sh
# install-deps.sh [test|demo|bench|quality|screenshots|fuzz|python]: installs, with apt-get, only the Debian
# packages that are missing for the job. Safe to run again; does nothing when everything is there.
set -eu
job=${1:-test}

# libsndfile is the rawconv tool's own dependency (FLAC, AIFF, CAF, Wave64), not the plug-in's.
need="cmake ninja-build g++ make googletest libsndfile1-dev"
# The GStreamer element's build (its check library comes with libgstreamer1.0-dev), and
# gst-launch-1.0 with wavparse and wavenc for its pipeline tests and benchmark.
gst="pkg-config libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good"
case "$job" in
  test) need="$need $gst g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 valgrind sox pkg-config xvfb zsh python3-numpy python3-scipy python3-pytest" ;;
  demo) need="$need $gst g++-mingw-w64-i686-posix binutils-mingw-w64-i686" ;;
  screenshots) need="$need g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386 xvfb imagemagick fonts-noto-cjk locales" ;;
  bench) need="$need $gst libbenchmark-dev time sox ffmpeg libsoxr-dev libsamplerate0-dev libspeexdsp-dev" ;;
  quality) need="$need pkg-config libsoxr-dev libsamplerate0-dev libspeexdsp-dev python3-numpy python3-scipy python3-matplotlib" ;;
  fuzz) ;;
  python) ;;
  *) echo "install-deps.sh: unknown job '$job'" >&2; exit 1 ;;
esac
# The Python package: built offline (pybind11, setuptools, build) and tested (pytest, dask's
# distributed for the cluster recipe) with Debian's Python 3 and numpy; its benchmark runs beside libsoxr.
python_need="python3-dev python3-numpy pybind11-dev python3-pybind11 python3-setuptools python3-wheel python3-build python3-pip python3-pytest python3-distributed"
case "$job" in test|python) need="$need $python_need" ;; bench) need="$need $python_need libsoxr0" ;; esac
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
